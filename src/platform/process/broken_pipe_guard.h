// Keeps a write to a peer that went away from killing the process: while a
// guard lives, SIGPIPE is blocked for the calling thread, and one raised by
// its writes is taken back before the guard goes (the write then fails with
// EPIPE, which the caller reports as any failed write).
#pragma once

#include <signal.h>

namespace rurizuvod {

class BrokenPipeGuard {
 public:
  BrokenPipeGuard();
  ~BrokenPipeGuard();
  BrokenPipeGuard(const BrokenPipeGuard&) = delete;
  BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

 private:
  sigset_t before_;
  bool wasPending_ = false;  // a SIGPIPE was pending before: it is not ours to take
  bool blocked_ = false;
};

}  // namespace rurizuvod

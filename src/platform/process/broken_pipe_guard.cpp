// SIGPIPE blocked around one thread's writes, and the one they raised taken.
#include "platform/process/broken_pipe_guard.h"

#include <pthread.h>

#include <ctime>

namespace rurizuvod {
namespace {

sigset_t PipeOnly() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool PipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

BrokenPipeGuard::BrokenPipeGuard() {
  // Read before blocking, so a SIGPIPE that was already pending is left for the thread after the
  // guard ends.
  wasPending_ = PipePending();
  const sigset_t pipe = PipeOnly();
  blocked_ = pthread_sigmask(SIG_BLOCK, &pipe, &before_) == 0;
}

BrokenPipeGuard::~BrokenPipeGuard() {
  if (!blocked_) return;
  // Only a SIGPIPE that became pending while the guard lived is taken. The zero timeout makes
  // sigtimedwait take it without waiting, so restoring the old mask next does not deliver it.
  if (!wasPending_ && PipePending()) {
    const sigset_t pipe = PipeOnly();
    const timespec now{0, 0};
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace rurizuvod

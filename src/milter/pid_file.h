// The daemon's pid file, removed when the daemon ends, however it ends.
//
// A daemon that drops root may no longer remove a file from a folder only
// root may write (/run, say). So the file is written before the drop, and a
// small helper process forked then, which keeps the starting user's rights
// and nothing else (no other descriptor, no thread, stop signals ignored),
// waits on a pipe whose other end only the daemon holds. When the daemon
// ends (a clean stop, a crash, SIGKILL) the pipe reads its end, and the
// helper removes the file, if it still names the daemon, and exits.
#pragma once

#include <sys/types.h>

#include <string>

#include "hostkit/descriptor.h"

namespace rurizuvod::milter {

class PidFile {
 public:
  PidFile() = default;
  // A clean end: lets the helper remove the file and waits for it.
  ~PidFile();
  PidFile(const PidFile&) = delete;
  PidFile& operator=(const PidFile&) = delete;

  // Writes the process id and a line end to `path` (never through a link)
  // and starts the helper. Call it while the process has one thread. Gives 0
  // or the errno of the failure (nothing is left behind then).
  int Write(const std::string& path);

 private:
  hostkit::Descriptor daemonEnd_;  // closing it tells the helper
  pid_t helper_ = -1;
};

}  // namespace rurizuvod::milter

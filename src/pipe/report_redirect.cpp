// Keeps the engine's report lines out of the message.
#include "pipe/report_redirect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rurizuvod::pipe {

int ReportRedirect::KeepMessageOutput() {
  // The minimum of 3 keeps the copy off descriptors 0 to 2, and close-on-exec keeps it out of
  // executed programs.
  int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return errno;
  message_ = hostkit::Descriptor(copy);
  return 0;
}

int ReportRedirect::Silence() {
  hostkit::Descriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null.valid()) return errno;
  // Descriptor 1 gets its own reference, so the local null descriptor may close on return.
  while (::dup2(null.get(), STDOUT_FILENO) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace rurizuvod::pipe

// Keeps the engine's report lines out of the message.
#include "pipe/report_redirect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rurizuvod::pipe {

int ReportRedirect::KeepMessageOutput() {
  int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return errno;
  message_ = Descriptor(copy);
  return 0;
}

int ReportRedirect::PrintInto(int target) {
  while (::dup2(target, STDOUT_FILENO) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int ReportRedirect::Silence() {
  Descriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null.valid()) return errno;
  return PrintInto(null.get());
}

}  // namespace rurizuvod::pipe

// Keeps the engine's report lines out of the message: standard output is
// kept aside for the message, and descriptor 1, where the engine prints,
// points at /dev/null while the engine runs.
#pragma once

#include "hostkit/descriptor.h"

namespace rurizuvod::pipe {

class ReportRedirect {
 public:
  // Takes a copy of descriptor 1 for the message. Gives 0 or the errno
  // (EBADF when standard output is closed).
  int KeepMessageOutput();

  // Points descriptor 1 at /dev/null. Gives 0 or the errno.
  int Silence();

  int messageOutput() const { return message_.get(); }
  // Closes the kept copy; gives the errno of a close that lost written data.
  int CloseMessageOutput() { return message_.Close(); }

 private:
  hostkit::Descriptor message_;
};

}  // namespace rurizuvod::pipe

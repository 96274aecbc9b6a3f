// Hiding the password of a dictionary address given on a command line, so
// that a long-lived host does not show it in its process listing
// (/proc/PID/cmdline) for its whole life.
#pragma once

namespace rurizuvod::hostkit {

// Overwrites, in place, the password of a redis address (the text between
// the first ':' after "://" and the last '@'; the whole sign-in text when it
// has no ':') with '*'. Any other argument is left as it is. The caller has
// taken its own copy of the argument first.
void HideAddressPassword(char* argument);

}  // namespace rurizuvod::hostkit

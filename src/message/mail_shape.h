// Whether a run of bytes is shaped like a mail message at all, for programs
// that must refuse to learn what is not one (an empty input, a binary file).
#pragma once

#include <string_view>

namespace rurizuvod {

// True when the message starts with a header field ("Name: value"), after
// an optional mailbox "From " separator line.
bool LooksLikeMail(std::string_view message);

}  // namespace rurizuvod

// The envelope file's text, which the engine's automatic training reads
// beside a spooled message (the <CMDFILE> of a scoring command).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rurizuvod::hostkit {

// An SMTP envelope address without its angle brackets ("<a@b>" -> "a@b",
// "<>" -> "").
std::string EnvelopeAddress(std::string_view address);

// "Sender=", "Recipients=" (joined by commas) and "AuthenticationStatus=" 1
// or 0, each line ending in CR LF.
std::string EnvelopeText(std::string_view sender, const std::vector<std::string>& recipients,
                         bool authenticated);

}  // namespace rurizuvod::hostkit

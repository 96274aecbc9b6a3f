// The envelope file's text, which the engine's automatic training reads
// beside a spooled message (the <CMDFILE> of a scoring command).
//
// Contract: an address never changes the file's lines or lists. The engine
// takes a key only at the start of a line, splits lines at LF (a CR LF pair
// reads as LF) and the address lists it matches against at CR, LF, ',' and
// ';'; so every control byte (0x00-0x1F, 0x7F), ',' and ';' of an address is
// written as '%' and two upper-case hex digits ("a\nb" -> "a%0Ab"), and the
// rest as it came ('=' included: inside a line it is only text). No address
// a mail client can legally give holds a control byte; one that does can
// then match a list item only through its escaped form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rurizuvod::hostkit {

// An SMTP envelope address without its angle brackets ("<a@b>" -> "a@b",
// "<>" -> "").
std::string EnvelopeAddress(std::string_view address);

// The address as it is written into the envelope file (see above).
std::string EnvelopeValue(std::string_view address);

// "Sender=", "Recipients=" (joined by commas) and "AuthenticationStatus=" 1
// or 0, each line ending in CR LF, every address written as EnvelopeValue
// gives it.
std::string EnvelopeText(std::string_view sender, const std::vector<std::string>& recipients,
                         bool authenticated);

}  // namespace rurizuvod::hostkit

// The header lines of the spooled message as the milter rebuilds them from
// what the MTA passes.
#pragma once

#include <string>
#include <string_view>

namespace rurizuvod::milter {

// One header line as it stood in the message: the name, ':', the value as
// the MTA passed it (leading space included when the MTA keeps it), every
// line end as CR LF, and a closing CR LF.
std::string HeaderLine(std::string_view name, std::string_view value, bool valueKeepsLeadingSpace);

// Turns every bare LF into CR LF; CR LF pairs stay as they are.
std::string WithCrLf(std::string_view text);

}  // namespace rurizuvod::milter

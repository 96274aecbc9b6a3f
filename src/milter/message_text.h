// The bytes the milter writes for the engine: header lines of the spooled
// message, the envelope file's text, and the spam probability read back from
// the result record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rurizuvod::milter {

// One header line as it stood in the message: the name, ':', the value as
// the MTA passed it (leading space included when the MTA keeps it), every
// line end as CR LF, and a closing CR LF.
std::string HeaderLine(std::string_view name, std::string_view value, bool valueKeepsLeadingSpace);

// Turns every bare LF into CR LF; CR LF pairs stay as they are.
std::string WithCrLf(std::string_view text);

// An envelope address without its angle brackets ("<a@b>" -> "a@b",
// "<>" -> "").
std::string EnvelopeAddress(std::string_view address);

// The envelope file the engine's automatic training reads: Sender=,
// Recipients= (joined by commas), AuthenticationStatus= 1 or 0, CR LF lines.
std::string EnvelopeText(std::string_view sender, const std::vector<std::string>& recipients,
                         bool authenticated);

struct SpamProbability {
  std::string text;  // as printed in the record, e.g. "75.000000"
  double value = 0;
};

// The <SP> field of a result record; none for a FAIL record, a record
// without the field, or a field that is not a number.
std::optional<SpamProbability> ResultSpamProbability(std::string_view record);

// Case-blind comparison of header names.
bool SameHeaderName(std::string_view left, std::string_view right);

}  // namespace rurizuvod::milter

// The header every host stamps with a message's SP, and the rules a host
// follows for it: copies the message came with are forged and never kept,
// whatever their letter case.
#pragma once

#include <string>
#include <string_view>

#include "rurizuvod/filter.h"

namespace rurizuvod::hostkit {

// A C string, as libmilter and the engine take header names.
inline constexpr char kScoreHeaderName[] = FILTER_SCORE_HEADER_NAME;

// The header name is the score header's, ignoring ASCII case.
bool IsScoreHeaderName(std::string_view name);

enum class HeaderLineMatch { kNo, kYes, kUndecided };

// Whether a header line that begins with `start` is one of the score header:
// its name in any case, any blanks (space, tab), then the colon, as mail
// readers take "X-QV-Bayesian : 0.0" for the header too. Undecided while
// `start` could still become one (a name cut short, blanks with no colon
// yet), so a host can decide on the first bytes of a long line.
HeaderLineMatch MatchScoreHeaderLine(std::string_view start);

// A whole header line (from its first byte) is one of the score header.
bool IsScoreHeaderLine(std::string_view line);

// "X-QV-Bayesian: <value>" and the line end.
std::string ScoreHeaderLine(std::string_view value, std::string_view lineEnd);

}  // namespace rurizuvod::hostkit

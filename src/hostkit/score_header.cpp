// The score header's name and lines.
#include "hostkit/score_header.h"

#include "base/ascii_case.h"

namespace rurizuvod::hostkit {
namespace {

constexpr std::string_view kName = kScoreHeaderName;

}  // namespace

bool IsScoreHeaderName(std::string_view name) { return EqualNoCase(name, kName); }

HeaderLineMatch MatchScoreHeaderLine(std::string_view start) {
  // Only the bytes present are compared, so a start shorter than the name, such as its first four
  // letters, can still match.
  const std::size_t named = start.size() < kName.size() ? start.size() : kName.size();
  if (!EqualNoCase(start.substr(0, named), kName.substr(0, named))) return HeaderLineMatch::kNo;
  if (named < kName.size()) return HeaderLineMatch::kUndecided;
  // Blanks after the full name are skipped; if nothing else follows yet, a colon may still come.
  const std::size_t after = start.find_first_not_of(" \t", kName.size());
  if (after == std::string_view::npos) return HeaderLineMatch::kUndecided;
  // Any other byte after the name and blanks rules the line out, so a longer name beginning with
  // this one gives kNo.
  return start[after] == ':' ? HeaderLineMatch::kYes : HeaderLineMatch::kNo;
}

bool IsScoreHeaderLine(std::string_view line) { return MatchScoreHeaderLine(line) == HeaderLineMatch::kYes; }

std::string ScoreHeaderLine(std::string_view value, std::string_view lineEnd) {
  std::string line(kName);
  // One space follows the colon, and lineEnd is appended exactly as the caller passes it.
  line.append(": ").append(value).append(lineEnd);
  return line;
}

}  // namespace rurizuvod::hostkit

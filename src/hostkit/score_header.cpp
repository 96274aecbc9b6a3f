// The score header's name and lines.
#include "hostkit/score_header.h"

#include "hostkit/ascii_case.h"

namespace rurizuvod::hostkit {
namespace {

constexpr std::string_view kName = kScoreHeaderName;

}  // namespace

bool IsScoreHeaderName(std::string_view name) { return EqualNoCase(name, kName); }

bool IsScoreHeaderLine(std::string_view line) {
  return line.size() > kName.size() && line[kName.size()] == ':' && StartsWithNoCase(line, kName);
}

std::string ScoreHeaderLine(std::string_view value, std::string_view lineEnd) {
  std::string line(kName);
  line.append(": ").append(value).append(lineEnd);
  return line;
}

}  // namespace rurizuvod::hostkit

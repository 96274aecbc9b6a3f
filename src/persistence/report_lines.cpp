// Progress lines of loads, saves and releases, told from the others.
#include "persistence/report_lines.h"

namespace rurizuvod {

// A line is progress when it starts with any listed prefix, or holds nothing but dots, spaces and
// carriage returns; an empty line therefore counts as progress too.
bool IsProgressLine(std::string_view line) {
  constexpr std::string_view kProgress[] = {"Loading Dictionary...",   "Dictionary Loaded.",
                                            "Dictionary Load Status:", "Time Taken: ",
                                            "Dictionary Size: ",       "Releasing Dictionary...",
                                            "Dictionary Released.",    "Element: ",
                                            "Loading Dictionary..",    "Loading Dictionary Completed.",
                                            "Empty dictionary loaded", "Saving Dictionary...",
                                            "Dictionary Saved."};
  for (std::string_view progress : kProgress) {
    if (line.starts_with(progress)) return true;
  }
  // The XML reader prints one dot per token.
  return line.find_first_not_of(". \r") == std::string_view::npos;
}

std::string TroubleLines(std::string_view printed, std::string_view prefix) {
  std::string trouble;
  while (!printed.empty()) {
    // With no feed left, substr takes the rest and the whole rest is removed. For example, "a\nb"
    // yields "a" and then "b", and a final feed adds no empty line.
    const std::size_t feed = printed.find('\n');
    const std::string_view line = printed.substr(0, feed);
    printed.remove_prefix(feed == std::string_view::npos ? printed.size() : feed + 1);
    if (IsProgressLine(line)) continue;
    // Each kept line gets the prefix and a line feed, the last one included even when it had none;
    // a carriage return stays inside the line.
    trouble.append(prefix).append(line).push_back('\n');
  }
  // Empty when every line was progress.
  return trouble;
}

}  // namespace rurizuvod

// Which of the lines that loading, saving and releasing a dictionary print
// only tell progress, so that a tool that keeps them off standard output can
// pass on the ones that say what went wrong.
#pragma once

#include <string>
#include <string_view>

namespace rurizuvod {

bool IsProgressLine(std::string_view line);

// The lines of `printed` that are not progress lines, each prefixed and
// ended with a line feed.
std::string TroubleLines(std::string_view printed, std::string_view prefix);

}  // namespace rurizuvod

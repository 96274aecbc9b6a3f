// rurizuvod-dict's subcommands, one function each, in a table by name.
#pragma once

#include <string>
#include <vector>

#include "dicttool/dict_options.h"

namespace rurizuvod::dicttool {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Subcommand {
  const char* name;
  int arguments;                           // after the name
  const char* usage;                       // its arguments, for the usage text
  int (*run)(const DictOptions& options);  // its arguments in options.arguments
};

const std::vector<Subcommand>& Subcommands();

std::string DictUsage();

}  // namespace rurizuvod::dicttool

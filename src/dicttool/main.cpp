// rurizuvod-dict: the dictionary administrator's tool. Copies a dictionary
// from any form into any form, dumps it as text, tells its form, size and
// totals, compacts an LMDB store, and explains a message's score.
//
// Exit status: 0 done; 1 the dictionary could not be read or written; 2 a
// wrong command line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "config/filter_settings.h"
#include "dicttool/subcommands.h"

int main(int argc, char** argv) {
  using namespace rurizuvod::dicttool;
  try {
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
      std::fputs(DictUsage().c_str(), stdout);
      return kExitDone;
    }
    for (const Subcommand& subcommand : Subcommands()) {
      if (argc >= 2 && std::strcmp(argv[1], subcommand.name) == 0) {
        const std::vector<std::string> arguments(argv + 2, argv + argc);
        const auto flags = subcommand.flag == nullptr
                               ? 0
                               : std::count(arguments.begin(), arguments.end(), std::string(subcommand.flag));
        if (flags > 1 || static_cast<int>(arguments.size() - flags) != subcommand.arguments) break;
        rurizuvod::LoadFilterSettings();
        return subcommand.run(arguments);
      }
    }
    std::fprintf(stderr, "rurizuvod-dict: %s\n%s", argc < 2 ? "no subcommand given" : "wrong command line",
                 DictUsage().c_str());
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    std::fputs("rurizuvod-dict: out of memory: stopped; nothing was written\n", stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rurizuvod-dict: stopped: %s\n", error.what());
  }
  return kExitFailed;
}

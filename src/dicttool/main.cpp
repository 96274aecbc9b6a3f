// rurizuvod-dict: the dictionary administrator's tool. Copies a dictionary
// from any form into any form, dumps it as text, tells its form, size and
// totals, compacts an LMDB store, and explains a message's score.
//
// Exit status: 0 done (and for -h/--help and --version); 1 the dictionary
// could not be read or written; 2 a wrong command line.
#include <syslog.h>

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "config/filter_settings.h"
#include "dicttool/dict_options.h"
#include "dicttool/subcommands.h"
#include "programkit/command_line.h"
#include "programkit/program_log.h"

namespace {

using namespace rurizuvod::dicttool;

// The subcommand named on the line, when its arguments are all there.
const Subcommand* SubcommandFor(const DictOptions& options) {
  for (const Subcommand& subcommand : Subcommands()) {
    if (options.subcommand == subcommand.name &&
        options.arguments.size() == static_cast<std::size_t>(subcommand.arguments)) {
      return &subcommand;
    }
  }
  return nullptr;
}

int Run(int argc, char** argv) {
  ParsedDictOptions parsed = ParseDictOptions(std::vector<std::string>(argv + 1, argv + argc));
  const Subcommand* subcommand = SubcommandFor(parsed.options);
  const bool answersItself = parsed.line.help || parsed.line.version;
  if (parsed.line.error.empty() && !answersItself && subcommand == nullptr) {
    parsed.line.error = parsed.options.subcommand.empty() ? "no subcommand given" : "wrong command line";
  }
  const std::string usage = DictUsage() + kDictOptionsUsage;
  if (const auto answered =
          rurizuvod::programkit::AnswerCommandLine("rurizuvod-dict", parsed.line, usage.c_str(), kExitUsage))
    return *answered;
  rurizuvod::LoadFilterSettings();
  return subcommand->run(parsed.options);
}

}  // namespace

int main(int argc, char** argv) {
  using rurizuvod::programkit::Say;
  rurizuvod::programkit::OpenProgramLog("rurizuvod-dict", LOG_USER,
                                        rurizuvod::programkit::StandardErrorUse::kOnly);
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    Say(LOG_ERR, "out of memory: stopped; nothing was written");
  } catch (const std::exception& error) {
    Say(LOG_ERR, "stopped: %s", error.what());
  }
  return kExitFailed;
}

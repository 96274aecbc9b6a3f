// rurizuvod-learn: learns single messages into a dictionary as spam or ham,
// or takes them back, for train-on-error loops (an IMAP "move to Junk"
// script, a procmail or maildrop recipe).
//
// Exit status: 0 a message changed the dictionary; 1 nothing to change; 2 a
// wrong command line, or a message that cannot be read or is no mail; 3 the
// dictionary could not be opened or written.
#include <syslog.h>

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "learn/learn_options.h"
#include "learn/message_learning.h"
#include "programkit/command_line.h"
#include "programkit/program_log.h"

int main(int argc, char** argv) {
  using namespace rurizuvod::learn;
  using rurizuvod::programkit::Say;
  rurizuvod::programkit::OpenProgramLog("rurizuvod-learn", LOG_MAIL,
                                        rurizuvod::programkit::StandardErrorUse::kOnly);
  try {
    const ParsedLearnOptions parsed = ParseLearnOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto answered =
            rurizuvod::programkit::AnswerCommandLine("rurizuvod-learn", parsed.line, kLearnUsage, kExitUsage))
      return *answered;
    return LearnMessages(parsed.options);
  } catch (const std::bad_alloc&) {
    Say(LOG_ERR, "out of memory: stopped; every message learned so far is whole");
  } catch (const std::exception& error) {
    Say(LOG_ERR, "stopped: %s", error.what());
  }
  return kExitDictionary;
}

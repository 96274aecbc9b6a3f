// rurizuvod-learn: learns single messages into a dictionary as spam or ham,
// or takes them back, for train-on-error loops (an IMAP "move to Junk"
// script, a procmail or maildrop recipe).
//
// Exit status: 0 a message changed the dictionary; 1 nothing to change; 2 a
// wrong command line; 3 the dictionary could not be opened or written.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "learn/learn_options.h"
#include "learn/message_learning.h"

int main(int argc, char** argv) {
  using namespace rurizuvod::learn;
  try {
    const ParsedLearnOptions parsed = ParseLearnOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.options.help) {
      std::fputs(kLearnUsage, stdout);
      return kExitChanged;
    }
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "rurizuvod-learn: %s\n%s", parsed.error.c_str(), kLearnUsage);
      return kExitUsage;
    }
    return LearnMessages(parsed.options);
  } catch (const std::bad_alloc&) {
    std::fputs("rurizuvod-learn: out of memory: stopped; every message learned so far is whole\n", stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rurizuvod-learn: stopped: %s\n", error.what());
  }
  return kExitDictionary;
}

// rurizuvod-learn's work: each message learned into (or taken back from)
// one dictionary, one line per message on standard output.
//
// Contract: the dictionary is opened for writing once; a store form with a
// digest record learns each message in one transaction of its own by the
// record's rules, a table form (text, XML file) is loaded under the
// dictionary lock, changed message by message (taking back never goes below
// zero) and saved once at the end when anything changed. A message is
// tokenized as training tokenizes it, with the same settings. The engine's
// own lines are kept off standard output; when the dictionary fails, the
// ones that say why go to standard error.
#pragma once

#include "learn/learn_options.h"

namespace rurizuvod::learn {

// Exit statuses.
inline constexpr int kExitChanged = 0;
inline constexpr int kExitUnchanged = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitDictionary = 3;

// Learns every message the options name; gives the exit status: changed when
// any message changed the dictionary, unchanged when none did, dictionary
// when it could not be opened or written (the run stops there).
int LearnMessages(const LearnOptions& options);

}  // namespace rurizuvod::learn

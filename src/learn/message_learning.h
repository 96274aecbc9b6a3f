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

#include <string>

#include "dictionary/token_dictionary.h"
#include "learn/learn_options.h"
#include "message/message_source.h"
#include "persistence/store_interface.h"

namespace rurizuvod::learn {

// Exit statuses.
inline constexpr int kExitChanged = 0;
inline constexpr int kExitUnchanged = 1;
inline constexpr int kExitUsage = 2;
// A message could not be read, is no regular file, is empty or is no mail:
// nothing was learned from it (the others are learned).
inline constexpr int kExitInput = kExitUsage;
inline constexpr int kExitDictionary = 3;

// Learns every message the options name; gives the exit status: dictionary
// when it could not be opened or written (the run stops there), else input
// when a message was refused, else changed when any message changed the
// dictionary, unchanged when none did. A message's line says it was learned
// only once that is committed.
int LearnMessages(const LearnOptions& options);

// The digests one message goes by in a store's record of learned messages
// (message/message_digest.h).
struct MessageDigests {
  std::string learned;  // LearnedMessageDigest: what the record keeps it under
  std::string message;  // MessageDigest: what records made before that kept it under
};

// Reads one message file (standard input for "" or "-") as LearnMessages
// does: digested in pieces and cut into source.tokens on `side` with the
// filter settings as loaded (the caller releases the list). False after a
// line on standard error.
bool ReadLearnedMessage(TokenDictionary& dictionary, MessageSource& source, const std::string& file,
                        TrainingSide side, MessageDigests* digests);

// Looks the message up in the store's record by its learned digest and,
// when that is not there, by its message digest, under which a record made
// before was kept. *key is the digest the record holds it under (the
// learned one when it holds none), *side the side when learned.
DigestAnswer FindLearned(DictionaryStore& store, const MessageDigests& digests, std::string* key,
                         TrainingSide* side);

}  // namespace rurizuvod::learn

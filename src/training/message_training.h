// Training the dictionary with one message file, as every training path does
// it: folder walks and the filter host alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dictionary/token_dictionary.h"
#include "dictionary/token_list.h"
#include "message/message_source.h"
#include "persistence/store_interface.h"

namespace rurizuvod {

// Reads the message at `path` (at most 1023 bytes) into `source` and, when
// it could be read, counts it on the dictionary's training side and adds
// its tokens there. Returns 1 when the message was read, 0 when not (an
// unreadable message is not counted). *applied, when given, says whether
// the store took the message (kFailed: it did not, and said why).
int32_t TrainMessageFile(TokenDictionary& dictionary, MessageSource& source, const char* path,
                         StoreStatus* applied = nullptr);

// TrainMessageFile for a store that keeps a digest record: the message is
// learned on the training side by the record's rules under the digest
// rurizuvod-learn gives it (LearnedMessageDigest of its bytes and tokens),
// found under an earlier record's digest too, so a message is counted once
// however it was learned (again on its side: unchanged; on the other side:
// moved). Any other store, or a message whose bytes cannot be digested:
// TrainMessageFile.
int32_t TrainRecordedMessageFile(TokenDictionary& dictionary, MessageSource& source, const char* path,
                                 StoreStatus* applied = nullptr);

// The first of a message's digests (learned, then message) the store's
// record holds: *key is the one it holds it under (the learned one when
// none), *side its side.
DigestAnswer FindRecordedDigest(DictionaryStore& store, std::string_view learned, std::string_view message,
                                std::string* key, TrainingSide* side);

// Reads the message at `path` into `source` and cuts it into source.tokens,
// counted on `side`, exactly as training does (the same settings). False
// when it could not be read. The caller releases the list.
bool ReadForTraining(TokenDictionary& dictionary, MessageSource& source, const char* path, TrainingSide side);

// Learns one message's tokens (the list, counted on its side) on `side`, or
// takes them back from it. A store with a digest record applies the
// record's rules with `digest` (learning again changes nothing, learning on
// the other side moves the message, unlearning what was not learned on that
// side changes nothing); any other store adds (learn) or subtracts (unlearn,
// never below zero), a full table making room as training does. A kFailed
// gives its reason in *failure (when given). `deferred`: the change may wait
// for the next save (MessageCounts::deferred).
LearnResult LearnTokens(TokenDictionary& dictionary, const TokenList& list, TrainingSide side,
                        LearnAction action, std::string_view digest, Status* failure = nullptr,
                        bool deferred = false);

}  // namespace rurizuvod

// Applying a message's tokens through the store, cleansing a full table.
#include "training/token_adding.h"

#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "training/dictionary_cleanse.h"

namespace rurizuvod {

ApplyOutcome ApplyMessage(TokenDictionary& dictionary, const MessageCounts& message) {
  MessageCounts rest = message;
  ApplyOutcome whole;
  bool cleansedForNext = false;  // the first token of `rest` has had its cleanse
  for (;;) {
    // Fetched afresh: the cleanse saves, releases and loads the dictionary.
    DictionaryStore& store = StoreOf(dictionary);
    const ApplyOutcome outcome = store.Apply(rest);
    CopyFigures(dictionary, store);
    whole.done += outcome.done;
    whole.refused += outcome.refused;
    whole.changed = whole.changed || outcome.changed;
    rest.countsMessage = false;
    rest.tokens = rest.tokens.subspan(outcome.done);
    if (outcome.status != StoreStatus::kTableFull || rest.tokens.empty()) {
      whole.status = outcome.status == StoreStatus::kFailed ? StoreStatus::kFailed : StoreStatus::kDone;
      whole.failure = outcome.failure;
      // What was gathered cannot be trusted whole: no save may write it.
      if (whole.failure.code() == Status::Code::kOutOfMemory) {
        dictionary.saveRefusal = SaveRefusal::kTrainingOutOfMemory;
      }
      return whole;
    }
    if (cleansedForNext && outcome.done == 0) {
      // Still full after its cleanse: the token is dropped.
      rest.tokens = rest.tokens.subspan(1);
      ++whole.done;
      ++whole.refused;
      cleansedForNext = false;
      continue;
    }
    ConsoleWrite("*");
    CleanseDictionary(dictionary);
    cleansedForNext = true;
  }
}

int32_t AddToken(TokenDictionary& dictionary, const TokenItem& item) {
  MessageCounts message;
  message.tokens = std::span<const TokenItem>(&item, 1);
  message.countedOn = dictionary.trainingSide;
  message.side = dictionary.trainingSide;
  message.countsMessage = false;
  const ApplyOutcome outcome = ApplyMessage(dictionary, message);
  return outcome.done - outcome.refused == 1 ? 1 : 0;
}

int32_t AddTokenList(const TokenList& list, TokenDictionary& dictionary) {
  MessageCounts message;
  message.tokens = ListedItems(list);
  message.countedOn = list.countSide;
  message.side = dictionary.trainingSide;
  message.countsMessage = false;
  ApplyMessage(dictionary, message);
  return 1;
}

}  // namespace rurizuvod

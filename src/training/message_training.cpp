// One message file into the dictionary.
#include "training/message_training.h"

#include "base/fixed_text.h"
#include "config/filter_settings.h"
#include "message/message_reader.h"
#include "message/message_tokenizer.h"
#include "persistence/dictionary_store.h"
#include "persistence/store_interface.h"
#include "training/token_adding.h"

namespace rurizuvod {

bool ReadForTraining(TokenDictionary& dictionary, MessageSource& source, const char* path,
                     TrainingSide side) {
  CopyBounded(source.path, sizeof source.path, path);
  source.tokens.itemCount = 0;
  source.tokens.countSide = side;
  // A store that recorded its tokenizer learns as it was trained, as it is
  // scored, whatever the settings say: a mix of two cuts would corrupt it.
  const int32_t trained = dictionary.trainedTokenizer;
  const MessageReadSettings reading{Settings().processHtml == 1, Settings().headerTokens == 1,
                                    trained >= 0 ? trained : static_cast<int32_t>(Settings().tokenizer)};
  if (!ReadMessage(source, reading)) return false;
  TokenizeForTraining(source, dictionary);
  return true;
}

int32_t TrainMessageFile(TokenDictionary& dictionary, MessageSource& source, const char* path,
                         StoreStatus* applied) {
  if (applied != nullptr) *applied = StoreStatus::kDone;
  if (!ReadForTraining(dictionary, source, path, dictionary.trainingSide)) return 0;
  // The message and its tokens as one unit: the store counts the message
  // before its tokens go in.
  MessageCounts message;
  message.tokens = ListedItems(source.tokens);
  message.countedOn = source.tokens.countSide;
  message.side = dictionary.trainingSide;
  const ApplyOutcome outcome = ApplyMessage(dictionary, message);
  if (applied != nullptr) *applied = outcome.status;
  ReleaseTokenList(source.tokens);
  return 1;
}

LearnResult LearnTokens(TokenDictionary& dictionary, const TokenList& list, TrainingSide side,
                        LearnAction action, std::string_view digest, Status* failure) {
  MessageCounts message;
  message.tokens = ListedItems(list);
  message.countedOn = list.countSide;
  message.side = side;
  DictionaryStore& store = StoreOf(dictionary);
  const LearnResult recorded = store.Learn(message, action, digest, failure);
  CopyFigures(dictionary, store);
  if (recorded != LearnResult::kNoRecord) return recorded;
  message.change = action == LearnAction::kLearn ? CountChange::kAdd : CountChange::kSubtract;
  const ApplyOutcome outcome = ApplyMessage(dictionary, message);
  if (outcome.status == StoreStatus::kFailed) {
    if (failure != nullptr) *failure = outcome.failure;
    return LearnResult::kFailed;
  }
  return outcome.changed ? LearnResult::kChanged : LearnResult::kUnchanged;
}

}  // namespace rurizuvod

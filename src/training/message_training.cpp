// One message file into the dictionary.
#include "training/message_training.h"

#include <string>

#include "base/fixed_text.h"
#include "config/filter_settings.h"
#include "message/message_digest.h"
#include "message/message_reader.h"
#include "message/message_tokenizer.h"
#include "persistence/dictionary_store.h"
#include "persistence/store_interface.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"
#include "platform/files/whole_file.h"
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

namespace {

// The digest of the message file's bytes, read in pieces; false when it
// could not be read.
bool DigestMessageFile(const char* path, std::string* digest) {
  const UniqueFd fd = OpenRegularFile(path);
  if (!fd.valid()) return false;
  MessageDigester digester;
  const int error = ReadDescriptorInPieces(fd.get(), [&digester](std::string_view piece) {
    digester.Add(piece);
    return 0;
  });
  if (error != 0) return false;
  *digest = digester.Finish();
  return true;
}

}  // namespace

DigestAnswer FindRecordedDigest(DictionaryStore& store, std::string_view learned, std::string_view message,
                                std::string* key, TrainingSide* side) {
  // A record made before learned messages were named by their tokens too is
  // found under the message's digest; both are asked for at once.
  const std::string_view both[] = {learned, message};
  std::size_t which = 0;
  const DigestAnswer answer = store.FindAnyDigest(both, side, &which);
  *key = std::string(answer == DigestAnswer::kLearned && which == 1 ? message : learned);
  return answer;
}

int32_t TrainRecordedMessageFile(TokenDictionary& dictionary, MessageSource& source, const char* path,
                                 StoreStatus* applied) {
  std::string digest;
  if (!StoreOf(dictionary).traits().digestRecord || !DigestMessageFile(path, &digest))
    return TrainMessageFile(dictionary, source, path, applied);
  if (applied != nullptr) *applied = StoreStatus::kDone;
  if (!ReadForTraining(dictionary, source, path, dictionary.trainingSide)) return 0;
  const std::string learned = LearnedMessageDigest(digest, source.tokens);
  DictionaryStore& store = StoreOf(dictionary);
  std::string key;
  TrainingSide recorded = TrainingSide::kSpam;
  LearnResult result = LearnResult::kFailed;
  Status failure;
  if (FindRecordedDigest(store, learned, digest, &key, &recorded) != DigestAnswer::kFailed) {
    result = LearnTokens(dictionary, source.tokens, dictionary.trainingSide, LearnAction::kLearn, key,
                         &failure, true);
  }
  // What was gathered cannot be trusted whole: no save may write it.
  if (failure.code() == Status::Code::kOutOfMemory)
    dictionary.saveRefusal = SaveRefusal::kTrainingOutOfMemory;
  if (applied != nullptr && result == LearnResult::kFailed) *applied = StoreStatus::kFailed;
  ReleaseTokenList(source.tokens);
  return 1;
}

LearnResult LearnTokens(TokenDictionary& dictionary, const TokenList& list, TrainingSide side,
                        LearnAction action, std::string_view digest, Status* failure, bool deferred) {
  MessageCounts message;
  message.deferred = deferred;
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

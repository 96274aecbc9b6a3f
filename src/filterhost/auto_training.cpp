// Message training on the filter host's threads, under the dictionary lock.
#include "filterhost/auto_training.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "config/filter_settings.h"
#include "config/registry_write.h"
#include "dictionary/filter_host_context.h"
#include "filterhost/address_lists.h"
#include "filterhost/command_text.h"
#include "message/message_source.h"
#include "platform/output/console.h"
#include "training/message_training.h"

namespace rurizuvod {
namespace {

int32_t TrainMessageOnSide(TokenDictionary& dictionary, const char* path, TrainingSide side) {
  // A null path returns 0 before any line is printed.
  if (path == nullptr) return 0;
  const bool ham = side == TrainingSide::kHam;
  ConsoleWrite(ham ? "Training: Adding White\n" : "Training: Adding Black\n");
  // An over-long path is refused with a line, but the current total is still published and 1
  // returned.
  const bool fits = std::strlen(path) <= kMaxPathLength;
  if (!fits) ConsolePrint("Message path refused: longer than %zu bytes\n", kMaxPathLength);
  int32_t total = 0;
  {
    // A message source is large; filter-host threads may have small stacks.
    auto source = std::make_unique<MessageSource>();
    // Exclusive for the side, the training and the total read together, so another thread cannot
    // switch trainingSide between them.
    std::unique_lock<std::shared_mutex> alone(DictionaryGuard());
    dictionary.trainingSide = side;
    if (fits) TrainMessageFile(dictionary, *source, path);
    total = ham ? dictionary.hamMessages : dictionary.spamMessages;
  }
  // Published after the lock is released.
  PublishCounter(kCountersKey, ham ? "Bayesian Dictionary Current Ham" : "Bayesian Dictionary Current Spam",
                 total);
  return 1;
}

}  // namespace

int32_t TrainMessageAsHam(TokenDictionary& dictionary, const char* path) {
  return TrainMessageOnSide(dictionary, path, TrainingSide::kHam);
}

int32_t TrainMessageAsSpam(TokenDictionary& dictionary, const char* path) {
  return TrainMessageOnSide(dictionary, path, TrainingSide::kSpam);
}

int32_t AutoTrainFromEnvelope(TokenDictionary& dictionary, const char* command) {
  CommandField envelope;
  CommandField message;
  TakeCommandField(command, "<CMDFILE>", "</CMDFILE>", &envelope);
  TakeCommandField(command, "<FILENAME>", "</FILENAME>", &message);

  // The shared lock is held only for the tolerance test and released before the envelope is read
  // and before training takes the exclusive lock, which could not be taken while this thread held
  // the shared one.
  auto allowed = [&dictionary](int32_t (*test)(const TokenDictionary&)) {
    std::shared_lock<std::shared_mutex> reading(DictionaryGuard());
    return test(dictionary) == 1;
  };
  // Ham is tried first and spam only when ham is not taken, so a message is trained at most once;
  // each envelope is read only when its side's tolerance allows.
  if (allowed(HamTrainingAllowed) && IsGoodSender(envelope.c_str()) == 1) {
    TrainMessageAsHam(dictionary, message.c_str());
  } else if (allowed(SpamTrainingAllowed) && IsKnownSpamRecipient(envelope.c_str()) == 1) {
    TrainMessageAsSpam(dictionary, message.c_str());
  }
  // Returns 1 whether or not anything was trained.
  return 1;
}

}  // namespace rurizuvod

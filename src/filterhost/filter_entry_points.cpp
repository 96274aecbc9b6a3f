// Filter-host entry points: dictionary life, scoring with flags and header,
// automatic training, and the training queue's timer.
#include "filterhost/filter_entry_points.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "base/ascii_case.h"
#include "base/scratch_pool.h"
#include "base/thread_failure.h"
#include "config/event_report.h"
#include "config/filter_settings.h"
#include "config/registry_read.h"
#include "config/registry_write.h"
#include "dictionary/filter_host_context.h"
#include "filterhost/auto_training.h"
#include "filterhost/command_text.h"
#include "filterhost/dictionary_reload.h"
#include "filterhost/header_stamp.h"
#include "filterhost/load_outcome.h"
#include "filterhost/training_queue.h"
#include "message/message_source.h"
#include "message/message_text.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "rurizuvod/filter.h"
#include "scoring/score_message.h"

namespace rurizuvod {
namespace {

// 1 while one caller runs the automatic training step.
std::atomic<int32_t>& AutoTrainBusy() {
  static std::atomic<int32_t> busy{0};
  return busy;
}

// Seconds of the last training-queue application (or dictionary load).
std::atomic<int32_t>& LastQueueApplied() {
  static std::atomic<int32_t> seconds{0};
  return seconds;
}

// Both message totals, taken under the dictionary lock and published after
// it is released: the registry store may be slow or held by someone else,
// and scoring must not wait for it.
struct DictionaryTotals {
  int32_t spam = 0;
  int32_t ham = 0;
};

DictionaryTotals TotalsOf(const TokenDictionary& dictionary) {
  return {dictionary.spamMessages, dictionary.hamMessages};
}

void PublishDictionaryCounters(DictionaryTotals totals) {
  PublishCounter(kCountersKey, "Bayesian Dictionary Current Spam", totals.spam);
  PublishCounter(kCountersKey, "Bayesian Dictionary Current Ham", totals.ham);
}

int32_t ReadFlag(const char* name) {
  int32_t flag = 0;
  ReadRegistryDword(kFilterKey, name, &flag);
  return flag;
}

// The reload flag's check at every scored message: the store is read again
// only when it has changed since this thread last looked.
int32_t ReloadFlagAtMessage() {
  int32_t flag = 0;
  ReadRegistryDwordWhenChanged(kFilterKey, "Bayesian-Reload", &flag);
  return flag;
}

// The outcome of the latest load, for FilterLoadOutcome.
struct LatestLoad {
  std::mutex guard;
  LoadOutcome outcome;
};

LatestLoad& Latest() {
  static LatestLoad latest;
  return latest;
}

void RecordLoadOutcome(LoadOutcome outcome) {
  std::lock_guard<std::mutex> hold(Latest().guard);
  Latest().outcome = std::move(outcome);
}

// Held by the one thread loading a dictionary: FilterLoad, or the thread
// servicing a reload request from reading the flag again until it has
// lowered it.
std::mutex& ReloadService() {
  static std::mutex service;
  return service;
}

// True when a load of `path` may go on: nothing is loaded, or the new
// dictionary is worth replacing the loaded one with (dictionary_reload.h).
// Otherwise the loaded dictionary stays as it is, with its settings; the
// lines the check printed and one that says so are printed, and the outcome
// tells why. The caller holds the reload service and no dictionary lock.
bool MayReplaceLoaded(TokenDictionary& dictionary, const char* path) {
  {
    std::shared_lock<std::shared_mutex> reading(DictionaryGuard());
    if (dictionary.loaded != 1) return true;
  }
  const ReplacementCheck check = CheckReplacement(dictionary, path);
  if (check.replaces) return true;
  LoadOutcome kept;
  {
    std::shared_lock<std::shared_mutex> reading(DictionaryGuard());
    kept = KeptOutcome(check.candidate, dictionary);
  }
  ConsoleWrite(check.printed);
  ConsolePrint("Dictionary %s not loaded: %s; the dictionary loaded before stays in use\n", path,
               kept.reason.c_str());
  RecordLoadOutcome(std::move(kept));
  return false;
}

// Reloads the dictionary from its own path and lowers the flag: once per
// request, however many threads saw the flag raised. A thread that finds the
// service busy goes on (its scoring then waits for the reload through the
// dictionary lock); one that comes after the service reads the flag again
// and finds it lowered. A new dictionary that is not worth it leaves the
// loaded one in place, and the request counts as serviced.
void ServiceReloadRequest(TokenDictionary& dictionary) {
  std::unique_lock<std::mutex> servicing(ReloadService(), std::try_to_lock);
  if (!servicing.owns_lock() || ReadFlag("Bayesian-Reload") != 1) return;
  // LoadDictionary copies the path into the dictionary; copy it out first.
  FixedText<kPathSize> path;
  {
    std::shared_lock<std::shared_mutex> reading(DictionaryGuard());
    path.Assign(dictionary.path);
  }
  if (!MayReplaceLoaded(dictionary, path.c_str())) {
    SetRegistryDword(kFilterKey, "Bayesian-Reload", 0);
    return;
  }
  PassDictionaryGate();
  DictionaryTotals totals;
  {
    std::unique_lock<std::shared_mutex> alone(DictionaryGuard());
    if (dictionary.loaded == 1) {
      dictionary.loaded = 0;
      ReleaseDictionary(dictionary);
    }
    LoadDictionary(dictionary, path.c_str());
    RecordLoadOutcome(OutcomeOfLoad(dictionary));
    totals = TotalsOf(dictionary);
  }
  PublishDictionaryCounters(totals);
  SetRegistryDword(kFilterKey, "Bayesian-Reload", 0);
}

void RunAutomaticTraining(TokenDictionary& dictionary, const char* command) {
  int32_t idle = 0;
  if (!AutoTrainBusy().compare_exchange_strong(idle, 1)) return;  // someone else is at it
  // Lowered however the step ends: a step stopped by a failure must not end
  // automatic training for good.
  struct LowerOnExit {
    ~LowerOnExit() { AutoTrainBusy().store(0); }
  } lower;
  AutoTrainFromEnvelope(dictionary, command);
  DictionaryTotals totals;
  {
    std::shared_lock<std::shared_mutex> reading(DictionaryGuard());
    totals = TotalsOf(dictionary);
  }
  PublishDictionaryCounters(totals);
  if (ReadFlag("Bayesian-Save") == 1) {
    {
      std::shared_lock<std::shared_mutex> reading(DictionaryGuard());
      SaveDictionary(dictionary);
    }
    SetRegistryDword(kFilterKey, "Bayesian-Save", 0);
  }
}

// Trains every queued message. The queue's guard is held only while the
// entries are taken out, so no thread holds it and the dictionary lock at
// once; each message is then trained under the dictionary lock alone.
void ApplyQueuedTraining() {
  std::vector<std::pair<std::string, std::string>> taken;
  ApplyTrainingQueue(
      ProcessTrainingQueue(),
      [&taken](std::string key, std::string value) { taken.emplace_back(std::move(key), std::move(value)); },
      1);
  for (auto& [key, value] : taken) TrainQueuedMessage(std::move(key), std::move(value));
}

// Why this thread's latest scored message got no score ("" when it scored).
std::string& ThreadScoreFailure() {
  thread_local std::string reason;
  return reason;
}

void QueueMessage(const char* command, const char* suffix) {
  CommandField path;
  TakeCommandField(command, "<FILENAME>", "</FILENAME>", &path);
  std::string key = BaseNameOfPath(path.c_str()) + suffix;
  QueueTraining(ProcessTrainingQueue(), key.c_str(), path.c_str());
}

}  // namespace

int32_t FilterLoad(const char* command, int32_t, char*, int32_t*) {
  LastQueueApplied().store(SecondsNow());
  TokenDictionary& dictionary = Dictionary();
  CommandField path;
  TakeCommandField(command, "<FILENAME>", "</FILENAME>", &path);
  if (path.empty()) {
    ReadRegistryString(kFilterKey, "Bayesian Filtering Default Dictionary", path.data(), path.capacity());
    path.Recount();
  }
  std::lock_guard<std::mutex> loading(ReloadService());
  if (!MayReplaceLoaded(dictionary, path.c_str())) return 1;
  DictionaryTotals totals;
  {
    std::unique_lock<std::shared_mutex> alone(DictionaryGuard());
    if (dictionary.loaded == 1) UnloadDictionary(dictionary);
    LoadFilterSettings();
    LoadDictionary(dictionary, path.c_str());
    RecordLoadOutcome(OutcomeOfLoad(dictionary));
    totals = TotalsOf(dictionary);
  }
  PublishDictionaryCounters(totals);
  return 1;
}

int32_t FilterUnload(const char*, int32_t, char*, int32_t*) {
  std::unique_lock<std::shared_mutex> alone(DictionaryGuard());
  if (DictionaryLoaded() == 1) UnloadDictionary(Dictionary());
  RecordLoadOutcome(LoadOutcome());
  return 1;
}

const std::string& LatestScoreFailure() { return ThreadScoreFailure(); }

LoadOutcome LatestLoadOutcome() {
  std::lock_guard<std::mutex> hold(Latest().guard);
  return Latest().outcome;
}

int32_t FilterCommand(const char* command, int32_t, char* result, int32_t* resultLength) {
  CommandField action;
  TakeCommandField(command, "<ACTION>", "</ACTION>", &action);
  if (EqualNoCase(action.c_str(), "TRAIN-HAM")) {
    QueueMessage(command, "_HAM");
  } else if (EqualNoCase(action.c_str(), "TRAIN-SPAM")) {
    QueueMessage(command, "_SPAM");
  } else {
    FilterScore(Dictionary(), command, result, resultLength);
  }

  const uint32_t elapsed =
      static_cast<uint32_t>(SecondsNow()) - static_cast<uint32_t>(LastQueueApplied().load());
  if (elapsed > static_cast<uint32_t>(GetAutoTrainUpdateInterval())) {
    PassDictionaryGate();
    ApplyQueuedTraining();
    LastQueueApplied().store(SecondsNow());
  }
  return 1;
}

int32_t FilterScore(TokenDictionary& dictionary, const char* command, char* result, int32_t* resultLength) {
  CommandField messagePath;
  TakeCommandField(command, "<FILENAME>", "</FILENAME>", &messagePath);

  if (ReloadFlagAtMessage() == 1) ServiceReloadRequest(dictionary);

  // Message records are reused: one is large, and making and clearing one
  // per message cost more than scoring a short message.
  const ScratchPool<MessageSource>::Lease source = SharedScratchPool<MessageSource>().Take();
  const MessageScore score = ScoreMessage(dictionary, messagePath.c_str(), *source);
  // Taken now: the automatic training below may note failures of its own.
  ThreadScoreFailure() = score.failed ? TakeThreadFailure() : std::string();

  // A failed score stamps an empty value, as its record holds no SP.
  if (HostContext().stampHeader.load() == 1) {
    StampHeader(messagePath.c_str(), FILTER_SCORE_HEADER_NAME, FormatSpamPercent(score).c_str(), 0);
  }
  // A host that passes no result buffer still gets its message scored.
  char scratch[kScoreRecordSize];
  char* record = result != nullptr ? result : scratch;
  FormatScoreRecord(score, record, kScoreRecordSize);
  if (resultLength != nullptr) *resultLength = static_cast<int32_t>(std::strlen(record));

  if (Settings().trainingMode == 1) RunAutomaticTraining(dictionary, command);
  return 1;
}

void TrainQueuedMessage(std::string key, std::string value) {
  const std::string_view suffix = "_HAM";
  const bool ham =
      key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0;
  if (ham) {
    TrainMessageAsHam(Dictionary(), value.c_str());
  } else {
    TrainMessageAsSpam(Dictionary(), value.c_str());
  }
}

}  // namespace rurizuvod

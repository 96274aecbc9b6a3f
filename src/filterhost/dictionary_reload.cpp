// Checking a dictionary before it replaces the loaded one.
#include "filterhost/dictionary_reload.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "config/filter_settings.h"
#include "dictionary/filter_host_context.h"
#include "persistence/dictionary_store.h"
#include "persistence/forms/redis/redis_address.h"
#include "platform/output/console.h"

namespace rurizuvod {
namespace {

// What a candidate that was not taken was, in words, for the kept outcome's
// reason.
struct CandidateWords {
  int32_t outcome;
  const char* words;
};

constexpr CandidateWords kCandidateWords[] = {
    {FILTER_LOAD_EMPTY, "holds no token"},
    {FILTER_LOAD_NO_HEADER, "is unparsable"},
    {FILTER_LOAD_MISSING, "is missing"},
    {FILTER_LOAD_UNREADABLE, "is unreadable"},
    {FILTER_LOAD_UNPARSABLE, "is unparsable"},
    {FILTER_LOAD_PARTIAL, "was read only in part"},
    {FILTER_LOAD_REMOTE, "is the remote service form, which reads no token"},
};

const char* WordsFor(int32_t outcome) {
  for (const CandidateWords& entry : kCandidateWords) {
    if (entry.outcome == outcome) return entry.words;
  }
  return "could not be loaded";
}

// The outcomes with which the engine read through a dictionary without a
// token to score with.
bool ReadThroughEmpty(int32_t outcome) {
  return outcome == FILTER_LOAD_EMPTY || outcome == FILTER_LOAD_NO_HEADER || outcome == FILTER_LOAD_REMOTE;
}

// In training mode the reload's release saves the loaded dictionary and the
// load reads that back: save it now, so the check reads what the reload will.
void SaveWhatTheReloadReadsBack(TokenDictionary& loaded, const char* path) {
  if (Settings().trainingMode != 1) return;
  std::unique_lock<std::shared_mutex> alone(DictionaryGuard());
  if (loaded.loaded != 1 || std::strcmp(loaded.path, path) != 0) return;
  SaveDictionary(loaded);
}

}  // namespace

bool WorthReplacing(const LoadOutcome& candidate, int32_t loadedRows) {
  if (candidate.outcome == FILTER_LOAD_LOADED || candidate.outcome == FILTER_LOAD_FULL) return true;
  return loadedRows == 0 && ReadThroughEmpty(candidate.outcome);
}

ReplacementCheck CheckReplacement(TokenDictionary& loaded, const char* path) {
  ReplacementCheck check;
  check.candidate.dictionary = ReportedPath(path);
  ConsoleHoldBack held;
  try {
    SaveWhatTheReloadReadsBack(loaded, path);
    // The table is large: it lives on the heap, and goes with its index and
    // form state when this scope ends, without a release or a save.
    auto candidate = std::make_unique<TokenDictionary>();
    LoadDictionary(*candidate, path, OpenMode::kRead, true);
    check.candidate = OutcomeOfLoad(*candidate);
    int32_t loadedRows = 0;
    {
      std::shared_lock<std::shared_mutex> reading(DictionaryGuard());
      loadedRows = loaded.rowsUsed;
    }
    check.replaces = WorthReplacing(check.candidate, loadedRows);
  } catch (const std::bad_alloc&) {
    check.candidate.outcome = FILTER_LOAD_UNREADABLE;
    check.candidate.reason = "out of memory while reading it";
    check.replaces = false;
  }
  check.printed = held.Take();
  return check;
}

LoadOutcome KeptOutcome(const LoadOutcome& candidate, const TokenDictionary& loaded) {
  LoadOutcome kept;
  kept.outcome = FILTER_LOAD_KEPT;
  kept.tokens = loaded.rowsUsed;
  kept.spamMessages = loaded.spamMessages;
  kept.hamMessages = loaded.hamMessages;
  kept.systemError = candidate.systemError;
  kept.dictionary = candidate.dictionary;
  kept.reason = std::string("the new dictionary ") + WordsFor(candidate.outcome);
  if (!candidate.reason.empty()) kept.reason += ": " + candidate.reason;
  return kept;
}

}  // namespace rurizuvod

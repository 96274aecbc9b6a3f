// Loads, reloads, scores and unloads through the host kit's calls into the
// filter library.
#include "milter/engine_host.h"

#include <cstring>
#include <utility>

#include "hostkit/filter_calls.h"

namespace rurizuvod::milter {
namespace {

// Compares every field, the two strings by content; LoadChangedSinceLastSeen uses this to tell
// whether the engine's outcome is new.
bool SameReport(const FilterLoadReport& a, const FilterLoadReport& b) {
  return a.outcome == b.outcome && a.tokens == b.tokens && a.spamMessages == b.spamMessages &&
         a.hamMessages == b.hamMessages && a.systemError == b.systemError &&
         std::strcmp(a.reason, b.reason) == 0 && std::strcmp(a.dictionary, b.dictionary) == 0;
}

}  // namespace

EngineHost::EngineHost(std::string dictionary) : dictionary_(std::move(dictionary)) {
  FilterSetHostContext(0, nullptr);
}

// Unload runs FilterUnload at most once because of unloaded_, so Serve's explicit Unload followed
// by this destructor unloads only once.
EngineHost::~EngineHost() { Unload(); }

std::optional<FilterLoadReport> EngineHost::Load() {
  std::shared_lock<std::shared_mutex> loading(lifetime_);
  if (unloaded_) return std::nullopt;
  // seen_ is held for the whole load, so LoadChangedSinceLastSeen cannot report a reload that this
  // call is still carrying out.
  std::lock_guard<std::mutex> seeing(seen_);
  std::optional<FilterLoadReport> report = hostkit::LoadDictionary(dictionary_);
  if (report) lastSeen_ = *report;
  return report;
}

std::optional<hostkit::ResultRecord> EngineHost::Score(const std::string& messagePath,
                                                       const std::string& envelopePath) {
  std::shared_lock<std::shared_mutex> scoring(lifetime_);
  if (unloaded_) return std::nullopt;
  std::optional<hostkit::ResultRecord> record = hostkit::ScoreMessage(messagePath, envelopePath);
  // A failed ScoreMessage gives an empty record, so none only ever means the engine is unloaded.
  return record ? std::move(record) : hostkit::ResultRecord();
}

std::optional<FilterLoadReport> EngineHost::LoadChangedSinceLastSeen() {
  // try_to_lock keeps a scoring thread from waiting behind a running Load.
  std::unique_lock<std::mutex> seeing(seen_, std::try_to_lock);
  if (!seeing.owns_lock()) return std::nullopt;
  FilterLoadReport now{};
  if (FilterLoadOutcome(&now) != 1 || SameReport(now, lastSeen_)) return std::nullopt;
  lastSeen_ = now;
  return now;
}

void EngineHost::Unload() {
  // The exclusive lock waits until every Score and Load call in flight has finished.
  std::unique_lock<std::shared_mutex> alone(lifetime_);
  if (unloaded_) return;
  unloaded_ = true;
  hostkit::UnloadDictionary();
}

}  // namespace rurizuvod::milter

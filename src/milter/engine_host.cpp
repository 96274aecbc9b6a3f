// Loads, reloads, scores and unloads through the host kit's calls into the
// filter library.
#include "milter/engine_host.h"

#include <mutex>
#include <utility>

#include "hostkit/filter_calls.h"

namespace rurizuvod::milter {

EngineHost::EngineHost(std::string dictionary) : dictionary_(std::move(dictionary)) {
  FilterSetHostContext(0, nullptr);
  const std::optional<FilterLoadReport> report = hostkit::LoadDictionary(dictionary_);
  reported_ = report ? report->dictionary : "";
  loaded_ = true;
}

EngineHost::~EngineHost() { Unload(); }

std::optional<hostkit::ResultRecord> EngineHost::Score(const std::string& messagePath,
                                                       const std::string& envelopePath) {
  std::shared_lock<std::shared_mutex> scoring(lifetime_);
  if (!loaded_) return std::nullopt;
  std::optional<hostkit::ResultRecord> record = hostkit::ScoreMessage(messagePath, envelopePath);
  return record ? std::move(record) : hostkit::ResultRecord();
}

std::optional<FilterLoadReport> EngineHost::Reload() {
  std::shared_lock<std::shared_mutex> reloading(lifetime_);
  if (!loaded_) return std::nullopt;
  return hostkit::LoadDictionary(dictionary_);
}

void EngineHost::Unload() {
  std::unique_lock<std::shared_mutex> alone(lifetime_);
  if (!loaded_) return;
  loaded_ = false;
  hostkit::UnloadDictionary();
}

}  // namespace rurizuvod::milter

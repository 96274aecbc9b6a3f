// The milter's hold on the engine: every call goes through the host kit and
// the public entry points of rurizuvod/filter.h. Scoring may run on many
// threads at once; unloading waits for them and refuses later calls.
#pragma once

#include <optional>
#include <shared_mutex>
#include <string>

#include "hostkit/result_record.h"
#include "rurizuvod/filter.h"

namespace rurizuvod::milter {

class EngineHost {
 public:
  // Tells the engine not to stamp message files (the milter stamps through
  // the protocol) and loads the dictionary, whose path must fit a command
  // text (hostkit::LoadCommand).
  explicit EngineHost(std::string dictionary);
  ~EngineHost();
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  // Scores the spooled message with its envelope file; the result record, or
  // none once the engine is unloaded. A record without fields when the paths
  // cannot be put in a command text.
  std::optional<hostkit::ResultRecord> Score(const std::string& messagePath, const std::string& envelopePath);
  // Loads the dictionary again through FilterLoad (settings are read again)
  // and gives what came of it; none once the engine is unloaded.
  std::optional<FilterLoadReport> Reload();
  // FilterUnload (saves in training mode); later calls give none.
  void Unload();
  // The dictionary as the engine reports it (a password masked), for logs.
  const std::string& ReportedDictionary() const { return reported_; }

 private:
  std::string dictionary_;
  std::string reported_;
  std::shared_mutex lifetime_;  // shared: a Score or Reload call; alone: Unload
  bool loaded_ = false;
};

}  // namespace rurizuvod::milter

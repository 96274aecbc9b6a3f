// The milter's hold on the engine: every call goes through the host kit and
// the public entry points of rurizuvod/filter.h. Scoring may run on many
// threads at once; unloading waits for them and refuses later calls.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "hostkit/result_record.h"
#include "rurizuvod/filter.h"

namespace rurizuvod::milter {

class EngineHost {
 public:
  // Tells the engine not to stamp message files (the milter stamps through
  // the protocol). `dictionary` must fit a command text (hostkit::LoadCommand).
  explicit EngineHost(std::string dictionary);
  ~EngineHost();
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  // Loads the dictionary through FilterLoad and gives what came of it: at
  // start, and again for a reload (settings are read again; the engine keeps
  // the loaded dictionary when the new one is not worth it). None once the
  // engine is unloaded.
  std::optional<FilterLoadReport> Load();

  // Scores the spooled message with its envelope file; the result record, or
  // none once the engine is unloaded. A record without fields when the paths
  // cannot be put in a command text.
  std::optional<hostkit::ResultRecord> Score(const std::string& messagePath, const std::string& envelopePath);

  // The engine's latest load outcome when it changed since the milter last
  // saw one: a reload the registry asked for, which a scored message carried
  // out. None when unchanged, or while a Load runs.
  std::optional<FilterLoadReport> LoadChangedSinceLastSeen();

  // FilterUnload (saves in training mode); later calls give none.
  void Unload();

 private:
  std::string dictionary_;
  std::shared_mutex lifetime_;  // shared: a Score or Load call; alone: Unload
  bool unloaded_ = false;
  std::mutex seen_;  // held by Load; guards lastSeen_
  FilterLoadReport lastSeen_{};
};

}  // namespace rurizuvod::milter

// The milter's hold on the engine: every call goes through the public entry
// points of rurizuvod/filter.h. Scoring may run on many threads at once;
// unloading waits for them and refuses later calls.
#pragma once

#include <optional>
#include <shared_mutex>
#include <string>

namespace rurizuvod::milter {

class EngineHost {
 public:
  // Tells the engine not to stamp message files (the milter stamps through
  // the protocol) and loads the dictionary.
  explicit EngineHost(std::string dictionary);
  ~EngineHost();
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  // FilterCommand with <FILENAME> and <CMDFILE>; the result record, or none
  // once the engine is unloaded.
  std::optional<std::string> Score(const std::string& messagePath, const std::string& envelopePath);
  // Loads the dictionary again through FilterLoad (settings are read again).
  void Reload();
  // FilterUnload (saves in training mode); later Score calls give none.
  void Unload();

 private:
  std::string loadCommand_;
  std::shared_mutex lifetime_;  // shared: a Score call; alone: Unload
  bool loaded_ = false;
};

}  // namespace rurizuvod::milter

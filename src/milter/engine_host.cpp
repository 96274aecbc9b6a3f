// Loads, reloads, scores and unloads through the filter library's C entry points.
#include "milter/engine_host.h"

#include <cstdint>
#include <mutex>
#include <utility>

#include "rurizuvod/filter.h"

namespace rurizuvod::milter {
namespace {

constexpr int kResultSize = 1024;  // what the entry points require

std::string Tagged(const char* tag, const std::string& value) {
  return std::string("<") + tag + ">" + value + "</" + tag + ">";
}

}  // namespace

EngineHost::EngineHost(std::string dictionary) : loadCommand_(Tagged("FILENAME", dictionary)) {
  FilterSetHostContext(0, nullptr);
  char result[kResultSize] = "";
  int32_t length = 0;
  FilterLoad(loadCommand_.c_str(), 0, result, &length);
  loaded_ = true;
}

EngineHost::~EngineHost() { Unload(); }

std::optional<std::string> EngineHost::Score(const std::string& messagePath,
                                             const std::string& envelopePath) {
  std::shared_lock<std::shared_mutex> scoring(lifetime_);
  if (!loaded_) return std::nullopt;
  const std::string command = Tagged("FILENAME", messagePath) + Tagged("CMDFILE", envelopePath);
  char result[kResultSize] = "";
  int32_t length = 0;
  FilterCommand(command.c_str(), 0, result, &length);
  if (length < 0 || length >= kResultSize) return std::string();
  return std::string(result, static_cast<std::size_t>(length));
}

void EngineHost::Reload() {
  std::shared_lock<std::shared_mutex> reloading(lifetime_);
  if (!loaded_) return;
  char result[kResultSize] = "";
  int32_t length = 0;
  FilterLoad(loadCommand_.c_str(), 0, result, &length);
}

void EngineHost::Unload() {
  std::unique_lock<std::shared_mutex> alone(lifetime_);
  if (!loaded_) return;
  loaded_ = false;
  char result[kResultSize] = "";
  int32_t length = 0;
  FilterUnload("", 0, result, &length);
}

}  // namespace rurizuvod::milter

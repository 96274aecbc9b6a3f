// The engine as the pipe filter uses it: one dictionary, one message.
#include "pipe/engine_session.h"

#include <optional>

#include "hostkit/filter_calls.h"
#include "rurizuvod/filter.h"

namespace rurizuvod::pipe {

bool LoadDictionaryForPipe(const std::string& dictionary) {
  const std::optional<FilterLoadReport> report = hostkit::LoadDictionary(dictionary);
  return report && hostkit::LoadReadDictionary(*report);
}

std::string ScoreSpooledMessage(const std::string& path) {
  FilterSetHostContext(0, nullptr);
  const std::optional<hostkit::ResultRecord> record = hostkit::ScoreMessage(path);
  return record ? record->spamProbabilityText : std::string();
}

}  // namespace rurizuvod::pipe

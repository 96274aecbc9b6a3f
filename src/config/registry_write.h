// Writing single values of the local-machine registry store: the filter's
// signal flags, its published counters, and the debug trace that accompanies
// them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rurizuvod {

// Writes a 32-bit value; returns 0 or the system error code, with its text
// in *errorText.
int32_t WriteRegistryDword(const char* keyPath, const char* valueName, int32_t value, std::string* errorText);
int32_t SetRegistryDword(const char* keyPath, const char* valueName, int32_t value);
int32_t RequestReload();
// Writes a counter unless reporting is off or the store holds that value
// already.
int32_t PublishCounter(const char* keyPath, const char* valueName, int32_t value);

// Set once the first counter write has failed.
int32_t& CounterWarningGiven();
// Accepts a diagnostic text and discards it.
void DebugTrace(const char* text);

// While alive, texts handed to DebugTrace are kept here instead of being
// discarded, so tests can see what was composed. Captures do not nest.
class DebugTraceCapture {
 public:
  DebugTraceCapture();
  ~DebugTraceCapture();
  DebugTraceCapture(const DebugTraceCapture&) = delete;
  DebugTraceCapture& operator=(const DebugTraceCapture&) = delete;

  // The texts traced so far; empties the capture.
  std::vector<std::string> Take();
};

}  // namespace rurizuvod

// Reading and writing single values of the local-machine registry store,
// raising the filter's signal flags, publishing counters, and the event
// report. Every operation returns the system's 1/0 convention.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rurizuvod {

// Reads a string value into `buffer` (size bytes). Key path redirected.
int32_t ReadRegistryString(const char* keyPath, const char* valueName, char* buffer,
                           std::size_t size);
// The same without redirection and with room for size-1 bytes.
int32_t ReadRegistryStringAsIs(const char* keyPath, const char* valueName, char* buffer,
                               std::size_t size);
// Reads a 32-bit value; on failure `result` is left as it was.
int32_t ReadRegistryDword(const char* keyPath, const char* valueName, int32_t* result);

// Rewrites the first "Software\\Quorvex" (any case) to the Wow6432Node
// branch; returns the number of rewrites (0 or 1).
int32_t RedirectRegistryPath(std::string* keyPath);

// Writes a 32-bit value; returns 0 or the system error code, with its text
// in *errorText.
int32_t WriteRegistryDword(const char* keyPath, const char* valueName, int32_t value,
                           std::string* errorText);
int32_t SetRegistryDword(const char* keyPath, const char* valueName, int32_t value);
int32_t RequestReload();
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

// Writes one entry to the system log for the source "Quorvex".
void ReportUtilityEvent(const char* message);

// Calendar seconds, low 32 bits.
int32_t SecondsNow();

}  // namespace rurizuvod

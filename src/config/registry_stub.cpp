// Placeholder registry access until the registry store lands: every value
// reads as absent and every write fails.
#include <cerrno>

#include "config/filter_settings.h"
#include "config/registry_access.h"
#include "platform/clock.h"

namespace rurizuvod {

// Gives the same eight values that LoadFilterSettings gives when each of them is absent. It leaves
// combiningMethod, tokenizer, storeTimeoutMs and the other fields as they were.
int32_t LoadFilterSettings() {
  FilterSettings& s = Settings();
  s.calculationMode = 2;
  s.processHtml = 1;
  s.purgeSignificance = 0.0005;
  s.minimumTokenCount = 2;
  s.trainingMode = 0;
  s.hamTolerance = 5;
  s.spamTolerance = 5;
  s.reportingMode = 1;
  return 1;
}
int32_t GetAutoTrainUpdateInterval() {
  // With no store, the interval is always 1800 seconds once it has been asked for.
  if (Settings().autoTrainUpdateInterval == -1) Settings().autoTrainUpdateInterval = 1800;
  return Settings().autoTrainUpdateInterval;
}
int32_t ReadRegistryString(const char*, const char*, char* buffer, std::size_t size) {
  // Empties the buffer, so a caller that ignores the 0 sees empty text; a size of 0 leaves the
  // buffer untouched.
  if (size > 0) buffer[0] = '\0';
  return 0;
}
int32_t ReadRegistryStringAsIs(const char*, const char*, char* buffer, std::size_t size) {
  if (size > 0) buffer[0] = '\0';
  return 0;
}
int32_t ReadRegistryDword(const char*, const char*, int32_t*) { return 0; }
int32_t RedirectRegistryPath(std::string*) { return 0; }
// Returns a nonzero code, so SetRegistryDword turns this into 0.
int32_t WriteRegistryDword(const char*, const char*, int32_t, std::string* errorText) {
  errorText->clear();
  return ENOSYS;
}
int32_t SetRegistryDword(const char*, const char*, int32_t) { return 0; }
// The reload request and the counter publish report success without writing anything.
int32_t RequestReload() { return 1; }
int32_t PublishCounter(const char*, const char*, int32_t) { return 1; }
int32_t& CounterWarningGiven() {
  static int32_t given = 0;
  return given;
}
void DebugTrace(const char*) {}
void ReportUtilityEvent(const char*) {}
int32_t SecondsNow() { return WallSecondsLow32(); }

}  // namespace rurizuvod

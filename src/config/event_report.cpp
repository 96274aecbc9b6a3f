// The utility's event-log entry and the filter side's seconds clock.
#include "config/event_report.h"

#include <cerrno>

#include "base/fixed_text.h"
#include "platform/output/event_log.h"
#include "platform/process/clock.h"

namespace rurizuvod {
namespace {

constexpr uint32_t kUtilityEventIdentifier = 1073741825;  // informational severity, code 1

}  // namespace

void ReportUtilityEvent(const char* message) {
  // The thread's last error, taken before any other call can change it.
  int lastError = errno;
  FixedText<256> source("Quorvex");
  FixedText<256> first;
  first.Format("%s error: %d", "Quorvex Bayesian Utility", lastError);
  WriteEventLogEntry(source.c_str(), kUtilityEventIdentifier,
                     {first.view(), message != nullptr ? message : ""});
}

int32_t SecondsNow() { return WallSecondsLow32(); }

}  // namespace rurizuvod

// The utility's event report to the system log, and the calendar clock it
// and the counters use.
#pragma once

#include <cstdint>

namespace rurizuvod {

// Writes one entry to the system log for the source "Quorvex".
void ReportUtilityEvent(const char* message);

// Calendar seconds, low 32 bits.
int32_t SecondsNow();

}  // namespace rurizuvod

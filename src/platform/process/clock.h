// The two clocks the system reads.
#pragma once

#include <cstdint>

namespace rurizuvod {

// Monotonic milliseconds, for elapsed-time reports.
long MonotonicMillis();

// Calendar seconds since 1970, truncated to the low 32 bits.
int32_t WallSecondsLow32();

}  // namespace rurizuvod

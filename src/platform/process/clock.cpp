// Clock readings over clock_gettime and time.
#include "platform/process/clock.h"

#include <ctime>

namespace rurizuvod {

long MonotonicMillis() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000L + now.tv_nsec / 1000000L;
}

int32_t WallSecondsLow32() {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(::time(nullptr))));
}

}  // namespace rurizuvod

// How stored counts move, for every store form alike, so that the same
// training gives the same counts in each: a count stops at the int32 limits
// instead of overflowing, and taking back stops at 0 (a count already below
// it stays).
#pragma once

#include <cstdint>
#include <limits>

#include "persistence/store_interface.h"

namespace rurizuvod {

inline int32_t AddCount(int32_t count, int32_t more) {
  const int64_t sum = static_cast<int64_t>(count) + more;
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

inline int32_t SubtractCount(int32_t count, int32_t less) {
  if (count <= 0 || less <= 0) return count;
  return less >= count ? 0 : count - less;
}

// A message total moved by one message; whether it moved.
inline bool MoveTotal(int32_t& total, CountChange change) {
  const int32_t before = total;
  total = change == CountChange::kAdd ? AddCount(total, 1) : SubtractCount(total, 1);
  return total != before;
}

}  // namespace rurizuvod

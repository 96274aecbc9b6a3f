// Size limits shared by the whole system.
#pragma once

#include <cstddef>

namespace rurizuvod {

// Paths live in 1024-byte buffers: at most 1023 bytes and a terminator.
inline constexpr std::size_t kPathSize = 1024;
inline constexpr std::size_t kMaxPathLength = kPathSize - 1;

}  // namespace rurizuvod

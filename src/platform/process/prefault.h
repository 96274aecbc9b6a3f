// Making pages present before they are written, in one call rather than one
// page fault each, where a fault costs far more than the writing itself.
#pragma once

#include <cstddef>

namespace rurizuvod {

// Asks the kernel to make the pages under [begin, begin + bytes) present and
// writable, leaving their contents as they are. Only a hint: a kernel
// without the request, or a range partly outside the mapping, changes
// nothing, and the pages then fault in as they are first written.
void PrefaultForWriting(const void* begin, std::size_t bytes);

}  // namespace rurizuvod

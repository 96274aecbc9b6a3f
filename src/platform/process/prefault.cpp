// Prefaulting through madvise(MADV_POPULATE_WRITE).
#include "platform/process/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace rurizuvod {

void PrefaultForWriting(const void* begin, std::size_t bytes) {
  if (begin == nullptr || bytes == 0) return;
  static const std::uintptr_t kPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin) & ~(kPage - 1);
  std::uintptr_t end = reinterpret_cast<std::uintptr_t>(begin) + bytes;
  // Errors (EINVAL before Linux 5.14, ENOMEM past the mapping) are ignored:
  // the pages then fault in one by one, as without the hint.
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

}  // namespace rurizuvod

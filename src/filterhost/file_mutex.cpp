// The reference count of a FileMutex.
#include "filterhost/file_mutex.h"

namespace rurizuvod {

FileMutex::~FileMutex() = default;

int32_t FileMutex::AddReference() { return referenceCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t FileMutex::ReleaseReference() {
  // acq_rel: the deleting holder must see every other holder's writes.
  return referenceCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

void FileMutex::FinalRelease() {}

}  // namespace rurizuvod

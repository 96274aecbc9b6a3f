// The process-wide host context and dictionary lock.
#include "dictionary/filter_host_context.h"

#include "platform/process/mutex_lock.h"

namespace rurizuvod {

FilterHostContext& HostContext() {
  static FilterHostContext context;
  return context;
}

std::shared_mutex& DictionaryGuard() {
  static std::shared_mutex guard;
  return guard;
}

void PassDictionaryGate() {
  void* mutex = HostContext().dictionaryMutex.load();
  if (mutex == nullptr) return;
  MutexLock gate(mutex, -1, true);
  // Released at the end of this scope, before the guarded work starts.
}

}  // namespace rurizuvod

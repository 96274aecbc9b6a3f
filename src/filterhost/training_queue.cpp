// Queueing messages for training and training the whole queue in key order.
#include "filterhost/training_queue.h"

#include <cstring>

#include "platform/process/mutex_lock.h"

namespace rurizuvod {

// memcmp compares bytes as unsigned char, so the order does not depend on char's signedness; on an
// equal common part the shorter key comes first ("ab" before "abc"), and an empty common part goes
// by length alone.
bool ByteOrder::operator()(const std::string& a, const std::string& b) const {
  std::size_t common = a.size() < b.size() ? a.size() : b.size();
  int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  return order != 0 ? order < 0 : a.size() < b.size();
}

TrainingQueue& ProcessTrainingQueue() {
  static TrainingQueue queue;
  return queue;
}

int32_t QueueTraining(TrainingQueue& queue, const char* key, const char* value) {
  MutexLock lock(queue.guard, kWaitForever, true);
  // A null pointer is turned into an empty text before any std::string is built, since building
  // one from a null pointer is undefined.
  queue.entries.try_emplace(key != nullptr ? key : "", value != nullptr ? value : "");
  return 1;
}

int32_t ApplyTrainingQueue(TrainingQueue& queue, const TrainingCallback& callback, int32_t clearAfter) {
  MutexLock lock(queue.guard, kWaitForever, true);
  for (const auto& [key, value] : queue.entries) {
    if (callback) callback(key, value);  // each a copy of its own
  }
  // The clear runs under the same hold as the pass, so no entry queued by another thread can slip
  // in between and then be dropped untrained.
  if (clearAfter != 0) queue.entries.clear();
  return 1;
}

}  // namespace rurizuvod

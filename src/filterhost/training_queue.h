// The training queue: messages waiting to be trained as ham or spam, kept in
// key order and trained in one go under the queue's own guard.
//
// A key is a message file's base name followed by "_HAM" or "_SPAM"; the
// value is the message file's full path. Keys are unique and ordered byte by
// byte (unsigned bytes, a key before every longer key it begins). Both
// operations take the guard with an unlimited wait and go ahead even when
// that wait fails; the callback of ApplyTrainingQueue runs with the guard
// held, so queueing from another thread waits until the whole pass is done.
// Queueing from inside the callback is not supported.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/process/mutex.h"

namespace rurizuvod {

// Byte-wise key order, the same on every machine whatever char's signedness.
struct ByteOrder {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct TrainingQueue {
  Mutex guard;  // private to the process
  std::map<std::string, std::string, ByteOrder> entries;
};

// The process-wide training queue.
TrainingQueue& ProcessTrainingQueue();

// Called once per entry with copies of its key and value.
using TrainingCallback = std::function<void(std::string key, std::string value)>;

// Adds (key, value) unless the key is queued already; an existing entry
// keeps its value. A null text counts as empty. Returns 1.
int32_t QueueTraining(TrainingQueue& queue, const char* key, const char* value);

// Calls the callback for every entry in ascending key order, then removes
// every entry when clearAfter is non-zero. Returns 1.
int32_t ApplyTrainingQueue(TrainingQueue& queue, const TrainingCallback& callback, int32_t clearAfter);

}  // namespace rurizuvod

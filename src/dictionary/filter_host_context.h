// What the filter host provides to the engine, and the lock that keeps the
// host's threads from changing the one dictionary under each other's feet.
//
// The command-line utility has one thread and never sets either; it pays
// only for an uncontended lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>

namespace rurizuvod {

struct FilterHostContext {
  // Exactly 1: write the spam probability into each scored message file.
  std::atomic<int32_t> stampHeader{0};
  // The host's dictionary mutex (a SystemMutex handle), or null. The engine
  // only passes through it as a gate: take, then release at once.
  std::atomic<void*> dictionaryMutex{nullptr};
};

FilterHostContext& HostContext();

// Scoring shares this lock; anything that changes or replaces the dictionary
// (load, unload, reload, training, cleansing) takes it alone. No code holds
// it while waiting on another lock.
std::shared_mutex& DictionaryGuard();

// Waits until no one holds the host's dictionary mutex: takes it with an
// unlimited wait and releases it at once. Passes at once when there is none.
void PassDictionaryGate();

}  // namespace rurizuvod

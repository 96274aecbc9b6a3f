// A value that several threads may read while one writes, without ordering:
// a relaxed atomic that still copies, assigns and converts like the plain
// value. For settings and counters whose readers only need some recent value;
// real hand-overs go through locks.
#pragma once

#include <atomic>

namespace rurizuvod {

template <typename T>
class Relaxed {
 public:
  constexpr Relaxed(T value = T()) : value_(value) {}  // NOLINT: converts like T
  Relaxed(const Relaxed& other) : value_(other.load()) {}
  Relaxed& operator=(const Relaxed& other) {
    store(other.load());
    return *this;
  }
  Relaxed& operator=(T value) {
    store(value);
    return *this;
  }
  operator T() const { return load(); }  // NOLINT: reads like T

  T load() const { return value_.load(std::memory_order_relaxed); }
  void store(T value) { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<T> value_;
};

}  // namespace rurizuvod

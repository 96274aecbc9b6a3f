// A thread-safe box that keeps items only while a test has opened it: the
// shared mechanism behind the debug-trace and event-log captures.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace rurizuvod {

template <typename Item>
class CaptureBox {
 public:
  // Keeps the item when the box is open; false (item untouched) otherwise.
  bool Offer(Item&& item) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_) return false;
    items_.push_back(std::move(item));
    return true;
  }
  void Open() { Reset(true); }
  void Close() { Reset(false); }
  std::vector<Item> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(items_, {});
  }

 private:
  void Reset(bool open) {
    std::lock_guard<std::mutex> hold(mutex_);
    items_.clear();
    open_ = open;
  }

  std::mutex mutex_;
  bool open_ = false;
  std::vector<Item> items_;
};

}  // namespace rurizuvod

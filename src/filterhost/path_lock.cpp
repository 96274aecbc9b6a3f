// The process-wide table of per-path locks.
#include "filterhost/path_lock.h"

#include <mutex>
#include <unordered_map>

namespace rurizuvod {

struct PathLock::Slot {
  std::mutex mutex;
  int users = 0;  // holders and waiters; counted under the table's guard
};

namespace {

struct PathLockTable {
  std::mutex guard;
  // Node-based: a slot stays where it is while others come and go.
  std::unordered_map<std::string, PathLock::Slot> slots;
};

PathLockTable& Table() {
  static PathLockTable table;
  return table;
}

}  // namespace

PathLock::PathLock(const std::string& path) : path_(path) {
  {
    std::lock_guard<std::mutex> hold(Table().guard);
    slot_ = &Table().slots.try_emplace(path_).first->second;
    ++slot_->users;
  }
  slot_->mutex.lock();
}

PathLock::~PathLock() {
  slot_->mutex.unlock();
  std::lock_guard<std::mutex> hold(Table().guard);
  if (--slot_->users == 0) Table().slots.erase(path_);
}

}  // namespace rurizuvod

// A lock per file path among the threads of this process: while a PathLock
// for a path is alive, a second one for the same path waits. Used to stamp
// one message file at a time, whatever threads the host calls us from.
//
// Paths compare as given (no resolution); entries live only while some
// thread holds or waits for them.
#pragma once

#include <string>

namespace rurizuvod {

class PathLock {
 public:
  explicit PathLock(const std::string& path);
  ~PathLock();
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

  struct Slot;

 private:
  std::string path_;
  Slot* slot_;
};

}  // namespace rurizuvod

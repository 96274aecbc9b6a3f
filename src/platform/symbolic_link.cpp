// Resolving a path that is a symbolic link.
#include "platform/symbolic_link.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

namespace rurizuvod {

std::string LinkTargetOrSelf(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  // realpath allocates its answer; free hands it back.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  return resolved != nullptr ? std::string(resolved.get()) : path;
}

}  // namespace rurizuvod

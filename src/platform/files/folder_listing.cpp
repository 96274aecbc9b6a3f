// Folder listing through the file environment, sorted here.
#include "platform/files/folder_listing.h"

#include <algorithm>
#include <cstring>

#include "platform/files/env.h"

namespace rurizuvod {

bool ListFolder(const char* path, std::vector<FolderEntry>* entries) {
  entries->clear();
  // A listing that fails partway is no listing: a walk over part of a
  // folder would count and train as if it had seen all of it.
  if (CurrentEnv().ReadFolder(path, entries) != 0) {
    entries->clear();
    return false;
  }
  std::sort(entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) {
    return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  return true;
}

}  // namespace rurizuvod

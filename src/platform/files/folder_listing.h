// Reading a folder's entries, sorted by name so every machine walks a folder
// in the same order.
#pragma once

#include <string>
#include <vector>

namespace rurizuvod {

struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a directory, or a link to one
};

// Reads every entry of the folder ("." and ".." included) and sorts them by
// name in byte order. Returns false (and no entries) when the folder cannot
// be read, or its reading fails partway.
bool ListFolder(const char* path, std::vector<FolderEntry>* entries);

}  // namespace rurizuvod

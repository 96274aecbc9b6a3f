// The message files of a listed folder: which entries count as files, and
// whether every file path built from the folder fits a path buffer.
//
// Contract: an entry is a message file unless it is a folder or its name
// begins with "." (which covers "." and ".."). FilePathsFit is false when the
// folder path, or "folder/name" for any message file, passes 1023 bytes.
#pragma once

#include <cstring>
#include <vector>

#include "base/limits.h"
#include "platform/files/folder_listing.h"

namespace rurizuvod {

inline bool IsMessageFile(const FolderEntry& entry) {
  return !entry.isFolder && entry.name.rfind('.', 0) != 0;
}

inline bool FilePathsFit(const char* folder, const std::vector<FolderEntry>& entries) {
  const std::size_t folderLength = std::strlen(folder);
  if (folderLength > kMaxPathLength) return false;
  for (const FolderEntry& entry : entries) {
    if (IsMessageFile(entry) && folderLength + 1 + entry.name.size() > kMaxPathLength) return false;
  }
  return true;
}

}  // namespace rurizuvod

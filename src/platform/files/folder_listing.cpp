// Folder listing over opendir/readdir.
#include "platform/files/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace rurizuvod {

bool ListFolder(const char* path, std::vector<FolderEntry>* entries) {
  entries->clear();
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path), ::closedir);
  if (!folder) return false;
  std::string child;
  while (struct dirent* entry = ::readdir(folder.get())) {
    FolderEntry item;
    item.name = entry->d_name;
    if (entry->d_type == DT_DIR) {
      item.isFolder = true;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      child.assign(path).append("/").append(entry->d_name);
      struct stat info;
      item.isFolder = ::stat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    entries->push_back(std::move(item));
  }
  std::sort(entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) {
    return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  return true;
}

}  // namespace rurizuvod

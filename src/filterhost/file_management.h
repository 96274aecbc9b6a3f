// The file-mutex registry: file paths mapped to shared FileMutex objects,
// guarded by a private mutex. The engine creates it empty and never adds to
// it; at its end the guard closes first, then every entry drops its
// reference.
#pragma once

#include <map>
#include <string>

#include "filterhost/file_mutex.h"
#include "filterhost/unknown_ptr.h"
#include "platform/process/mutex.h"

namespace rurizuvod {

struct FileManagement {
  std::map<std::string, UnknownPtr<FileMutex>> fileMutexes;
  Mutex fileMutexesMutex;  // declared last so that it closes first
};

// The process-wide file-mutex registry.
FileManagement& ProcessFileManagement();

}  // namespace rurizuvod

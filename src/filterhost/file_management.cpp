// The process-wide file-mutex registry.
#include "filterhost/file_management.h"

namespace rurizuvod {

FileManagement& ProcessFileManagement() {
  static FileManagement registry;
  return registry;
}

}  // namespace rurizuvod

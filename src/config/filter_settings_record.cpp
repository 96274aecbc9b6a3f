// The process-wide settings record.
#include "config/filter_settings.h"

namespace rurizuvod {

FilterSettings& Settings() {
  static FilterSettings settings;
  return settings;
}

}  // namespace rurizuvod

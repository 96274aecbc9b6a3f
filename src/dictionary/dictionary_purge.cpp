// The purge's report.
#include "dictionary/dictionary_purge.h"

#include "platform/output/console.h"

namespace rurizuvod {

// The count pass is printed before the significance pass, with minimumTokenCount widened to long
// to match %ld.
void PrintPurgeCounts(long byCount, long bySignificance, const PurgeLimits& limits) {
  ConsolePrint("Purged %ld items (Total Sum < %ld)\n", byCount, static_cast<long>(limits.minimumTokenCount));
  ConsolePrint("Purged %ld items (Significance < %f)\n", bySignificance, limits.significance);
}

}  // namespace rurizuvod

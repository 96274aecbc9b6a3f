// Purging rows by count and by significance.
#include "dictionary/dictionary_purge.h"

#include <cmath>
#include <cstdint>

#include "platform/console.h"

namespace rurizuvod {

int32_t PurgeDictionary(TokenDictionary& dictionary, const PurgeLimits& limits) {
  int32_t rows = dictionary.rowsUsed < kDictionaryRows ? dictionary.rowsUsed : kDictionaryRows;

  // Rows already purged are tested and counted like the others. The sum is
  // taken in 64 bits so that huge counts cannot wrap round to a small one.
  long byCount = 0;
  for (int32_t i = 0; i < rows; ++i) {
    TokenEntry& entry = dictionary.entries[i];
    if (static_cast<int64_t>(entry.hamCount) + entry.spamCount < limits.minimumTokenCount) {
      entry.state = 0;
      ++byCount;
    }
  }
  ConsolePrint("Purged %ld items (Total Sum < %ld)\n", byCount, static_cast<long>(limits.minimumTokenCount));

  // The rates are compared in single precision on purpose: equal rates such
  // as 1/3 against 1/3 must give a difference of exactly 0. A zero total
  // makes a rate infinite or not a number, which never counts as "below the
  // significance", so nothing is purged by this pass then.
  long bySignificance = 0;
  if (dictionary.hamMessages != 0 && dictionary.spamMessages != 0) {
    const float hamTotal = static_cast<float>(dictionary.hamMessages);
    const float spamTotal = static_cast<float>(dictionary.spamMessages);
    for (int32_t i = 0; i < rows; ++i) {
      TokenEntry& entry = dictionary.entries[i];
      float h = std::fabs(static_cast<float>(entry.hamCount) / hamTotal);
      float s = std::fabs(static_cast<float>(entry.spamCount) / spamTotal);
      float d = std::fabs(h - s);
      if (limits.significance > static_cast<double>(d)) {
        entry.state = 0;
        ++bySignificance;
      }
    }
  }
  ConsolePrint("Purged %ld items (Significance < %f)\n", bySignificance, limits.significance);
  return 1;
}

}  // namespace rurizuvod

// Purging rows by count and by significance, the cleanse pass and the prune
// command.
#include "dictionary/dictionary_pruning.h"

#include <cmath>
#include <cstdint>

#include "config/filter_settings.h"
#include "persistence/dictionary_store.h"
#include "platform/console.h"
#include "base/fixed_text.h"

namespace rurizuvod {

int32_t PurgeDictionary(TokenDictionary& dictionary) {
  const FilterSettings& settings = Settings();
  int32_t rows = dictionary.rowsUsed < kDictionaryRows ? dictionary.rowsUsed : kDictionaryRows;

  // Rows already purged are tested and counted like the others. The sum is
  // taken in 64 bits so that huge counts cannot wrap round to a small one.
  long byCount = 0;
  for (int32_t i = 0; i < rows; ++i) {
    TokenEntry& entry = dictionary.entries[i];
    if (static_cast<int64_t>(entry.hamCount) + entry.spamCount < settings.minimumTokenCount) {
      entry.state = 0;
      ++byCount;
    }
  }
  ConsolePrint("Purged %ld items (Total Sum < %ld)\n", byCount,
               static_cast<long>(settings.minimumTokenCount));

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
      if (settings.purgeSignificance > static_cast<double>(d)) {
        entry.state = 0;
        ++bySignificance;
      }
    }
  }
  ConsolePrint("Purged %ld items (Significance < %f)\n", bySignificance,
               settings.purgeSignificance.load());
  return 1;
}

int32_t CleanseDictionary(TokenDictionary& dictionary) {
  if (dictionary.cleanseCount >= Settings().cleanseLimit) return 1;
  ConsoleWrite("Clensing Dictionary\n");
  ++dictionary.cleanseCount;
  PurgeDictionary(dictionary);
  SaveDictionary(dictionary);
  ReleaseDictionary(dictionary);
  // The load writes the path field, so it gets its own copy of the path.
  FixedText<kPathSize> path(dictionary.path);
  LoadDictionary(dictionary, path.c_str());
  // The reload set cleanseCount back to 0. A table still full now held only
  // rows that pass the purge, and so would the next cleanse: without this,
  // every later new token would purge, save, release and reload again.
  if (dictionary.rowsUsed + 1 >= kDictionaryRows) dictionary.cleanseCount = Settings().cleanseLimit;
  return 1;
}

int32_t PruneDictionary(const char* path) {
  TokenDictionary& dictionary = Dictionary();
  if (!DictionaryPathFits(path)) return 1;
  dictionary.wordGroupSize = 1;
  dictionary.wordGroupCount = 0;
  StoreDictionaryPath(dictionary, path);
  LoadDictionary(dictionary, path);
  CleanseDictionary(dictionary);
  SaveDictionary(dictionary);
  ReleaseDictionary(dictionary);
  return 1;
}

}  // namespace rurizuvod

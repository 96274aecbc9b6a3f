// The cleanse pass over a full table.
#include "training/dictionary_cleanse.h"

#include "base/fixed_text.h"
#include "config/filter_settings.h"
#include "persistence/dictionary_store.h"
#include "platform/console.h"

namespace rurizuvod {

PurgeLimits PurgeLimitsFromSettings() {
  const FilterSettings& settings = Settings();
  PurgeLimits limits;
  limits.minimumTokenCount = settings.minimumTokenCount;
  limits.significance = settings.purgeSignificance;
  return limits;
}

int32_t CleanseDictionary(TokenDictionary& dictionary) {
  if (dictionary.cleanseCount >= Settings().cleanseLimit) return 1;
  ConsoleWrite("Clensing Dictionary\n");
  ++dictionary.cleanseCount;
  PurgeDictionary(dictionary, PurgeLimitsFromSettings());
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

}  // namespace rurizuvod

// The purge over a store, and the cleanse pass over a full table.
#include "training/dictionary_cleanse.h"

#include <string_view>

#include "base/fixed_text.h"
#include "config/filter_settings.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"

namespace rurizuvod {

PurgeLimits PurgeLimitsFromSettings() {
  const FilterSettings& settings = Settings();
  PurgeLimits limits;
  limits.minimumTokenCount = settings.minimumTokenCount;
  limits.significance = settings.purgeSignificance;
  return limits;
}

int32_t PurgeStore(DictionaryStore& store, const PurgeLimits& limits) {
  const MessageTotals totals = store.Totals();
  long byCount = 0;
  long bySignificance = 0;
  store.ForEachToken([&](std::string_view, const TokenCounts& counts) {
    const PurgeVerdict verdict = JudgeToken(counts, totals, limits);
    byCount += verdict.byCount ? 1 : 0;
    bySignificance += verdict.bySignificance ? 1 : 0;
    return verdict.purged() ? TokenVisit::kRemove : TokenVisit::kKeep;
  });
  PrintPurgeCounts(byCount, bySignificance, limits);
  return 1;
}

int32_t CleanseDictionary(TokenDictionary& dictionary) {
  if (dictionary.cleanseCount >= Settings().cleanseLimit) return 1;
  ConsoleWrite("Clensing Dictionary\n");
  ++dictionary.cleanseCount;
  PurgeStore(StoreOf(dictionary), PurgeLimitsFromSettings());
  SaveDictionary(dictionary);
  ReleaseDictionary(dictionary);
  // The load writes the path field, so it gets its own copy of the path.
  FixedText<kPathSize> path(dictionary.path);
  LoadDictionary(dictionary, path.c_str(), OpenMode::kWrite);
  // The reload set cleanseCount back to 0. A table still full now held only
  // rows that pass the purge, and so would the next cleanse: without this,
  // every later new token would purge, save, release and reload again.
  if (dictionary.rowsUsed + 1 >= kDictionaryRows) dictionary.cleanseCount = Settings().cleanseLimit;
  return 1;
}

}  // namespace rurizuvod

// The create and merge commands around the folder walk.
#include "training/create_merge.h"

#include "dictionary/token_dictionary.h"
#include "persistence/dictionary_store.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "training/dictionary_cleanse.h"
#include "training/folder_training.h"

namespace rurizuvod {
namespace {

// Prepares the dictionary's word grouping and path. A path that does not
// fit the dictionary's path field is refused: nothing is read or written.
bool PrepareDictionary(TokenDictionary& dictionary, const char* dictionaryPath) {
  if (!DictionaryPathFits(dictionaryPath)) return false;
  dictionary.wordGroupSize = 1;
  dictionary.wordGroupCount = 0;
  return StoreDictionaryPath(dictionary, dictionaryPath) == 1;
}

}  // namespace

int32_t CreateDictionary(const char* spamFolder, const char* hamFolder, const char* dictionaryPath) {
  TokenDictionary& dictionary = Dictionary();
  if (!PrepareDictionary(dictionary, dictionaryPath)) return 1;
  ClearDictionary(dictionary);
  dictionary.trainingSide = TrainingSide::kSpam;

  long start = MonotonicMillis();
  TrainFromFolders(dictionary, spamFolder, hamFolder);
  long end = MonotonicMillis();

  PurgeDictionary(dictionary, PurgeLimitsFromSettings());
  SaveDictionary(dictionary);
  ReleaseDictionary(dictionary);

  // The release leaves the totals and the row count as they stood.
  ConsoleWrite("\nDictionary Creation Completed:\n");
  ConsolePrint("Time Taken: %ld milliseconds\n", end - start);
  ConsolePrint("Files Parsed: %ld\n", static_cast<long>(dictionary.hamMessages) + dictionary.spamMessages);
  ConsolePrint("Dictionary Size: %ld tokens\n", static_cast<long>(dictionary.rowsUsed));
  return 1;
}

int32_t MergeDictionary(const char* spamFolder, const char* hamFolder, const char* dictionaryPath) {
  TokenDictionary& dictionary = Dictionary();
  if (!PrepareDictionary(dictionary, dictionaryPath)) return 1;
  LoadDictionary(dictionary, dictionaryPath);
  TrainFromFolders(dictionary, spamFolder, hamFolder);
  SaveDictionary(dictionary);
  ReleaseDictionary(dictionary);
  return 1;
}

}  // namespace rurizuvod

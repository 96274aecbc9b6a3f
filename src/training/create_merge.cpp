// The create and merge commands around the folder walk.
#include "training/create_merge.h"

#include "config/filter_settings.h"
#include "dictionary/token_dictionary.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "platform/process/clock.h"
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
  OpenDictionary(dictionary, OpenMode::kCreate);
  StoreOf(dictionary).RecordTokenizer(Settings().tokenizer);
  dictionary.trainingSide = TrainingSide::kSpam;

  long start = MonotonicMillis();
  TrainFromFolders(dictionary, spamFolder, hamFolder);
  long end = MonotonicMillis();

  PurgeStore(StoreOf(dictionary), PurgeLimitsFromSettings());
  // Folders that gave nothing (unreadable, empty, no ham) must not empty a
  // dictionary that is there: the saves refuse it with a line.
  DictionaryStore& store = StoreOf(dictionary);
  const bool there = store.Present();
  if (dictionary.saveRefusal == SaveRefusal::kNone && dictionary.hamMessages == 0 &&
      dictionary.spamMessages == 0 && there) {
    dictionary.saveRefusal = SaveRefusal::kNothingRead;
  }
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
  LoadDictionary(dictionary, dictionaryPath, OpenMode::kWrite);
  TrainFromFolders(dictionary, spamFolder, hamFolder);
  SaveDictionary(dictionary);
  ReleaseDictionary(dictionary);
  return 1;
}

}  // namespace rurizuvod

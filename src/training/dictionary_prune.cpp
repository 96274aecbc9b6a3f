// The prune command around the cleanse.
#include "training/dictionary_prune.h"

#include "dictionary/token_dictionary.h"
#include "persistence/dictionary_store.h"
#include "training/dictionary_cleanse.h"

namespace rurizuvod {

int32_t PruneDictionary(const char* path) {
  TokenDictionary& dictionary = Dictionary();
  // A path too long for the dictionary's path field is refused before anything is loaded or saved,
  // and the command still gives 1.
  if (!DictionaryPathFits(path)) return 1;
  dictionary.wordGroupSize = 1;
  dictionary.wordGroupCount = 0;
  StoreDictionaryPath(dictionary, path);
  LoadDictionary(dictionary, path, OpenMode::kWrite);
  CleanseDictionary(dictionary);
  // The cleanse, when it ran, already saved and reloaded; this save also covers a cleanse limit
  // that let it do nothing.
  SaveDictionary(dictionary);
  ReleaseDictionary(dictionary);
  return 1;
}

}  // namespace rurizuvod

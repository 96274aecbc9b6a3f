// Load, save and release of the process-wide dictionary, and the choice of
// file form by path.
#include "persistence/dictionary_store.h"

#include <cstring>

#include "config/filter_settings.h"
#include "dictionary/token_index.h"
#include "message/text_search.h"
#include "persistence/remote_session.h"
#include "persistence/text_dictionary.h"
#include "persistence/xml_dictionary.h"
#include "platform/console.h"
#include "base/fixed_text.h"
#include "base/limits.h"

namespace rurizuvod {

DictionaryForm SelectDictionaryForm(const char* path) {
  // The XML test comes first: an address ending in .xml is an XML file.
  if (FindNoCase(path, ".XML") != nullptr) return DictionaryForm::kXml;
  if (FindNoCase(path, "HTTP://") != nullptr) return DictionaryForm::kRemote;
  return DictionaryForm::kText;
}

int32_t& DictionaryLoaded() {
  static int32_t loaded = 0;
  return loaded;
}

bool DictionaryPathFits(const char* path) {
  if (path == nullptr) {
    ConsoleWrite("Dictionary path refused: no path given\n");
    return false;
  }
  std::size_t length = strnlen(path, kPathSize);
  if (length > kMaxPathLength) {
    ConsolePrint("Dictionary path refused: longer than %zu bytes: %.64s...\n", kMaxPathLength,
                 path);
    return false;
  }
  return true;
}

int32_t StoreDictionaryPath(TokenDictionary& dictionary, const char* path) {
  if (!DictionaryPathFits(path)) {
    dictionary.path[0] = '\0';
    return 0;
  }
  CopyBounded(dictionary.path, sizeof dictionary.path, path);
  return 1;
}

int32_t LoadDictionary(const char* path) {
  TokenDictionary& dictionary = Dictionary();
  ConsoleWrite("Loading Dictionary...\n");
  if (StoreDictionaryPath(dictionary, path) != 0) {
    ReadDictionaryFile(dictionary);
  } else {
    // Nothing is read: the dictionary is left as a failed read leaves it.
    ResetDictionary(dictionary);
  }
  ConsoleWrite("Dictionary Loaded.\n");
  DictionaryLoaded() = 1;
  return 1;
}

int32_t UnloadDictionary() {
  DictionaryLoaded() = 0;
  ReleaseDictionary(Dictionary());
  return 1;
}

int32_t ReleaseDictionary(TokenDictionary& dictionary) {
  if (Settings().trainingMode == 1) {
    ConsoleWrite("Saving Dictionary...\n");
    SaveDictionary(dictionary);
    ConsoleWrite("Dictionary Saved.\n");
  }
  ConsoleWrite("Releasing Dictionary...\n");
  int32_t rows = dictionary.rowsUsed < kDictionaryRows ? dictionary.rowsUsed : kDictionaryRows;
  for (int32_t i = 0; i < rows; ++i) dictionary.entries[i].token.reset();
  ReleaseIndex(dictionary.index);
  ConsoleWrite("Dictionary Released.\n");
  return 1;
}

int32_t SaveDictionary(TokenDictionary& dictionary) {
  switch (SelectDictionaryForm(dictionary.path)) {
    case DictionaryForm::kXml:
      WriteXmlDictionary(dictionary);
      break;
    case DictionaryForm::kRemote:
      CloseRemoteDictionarySession(dictionary);
      break;
    case DictionaryForm::kText:
      WriteTextDictionary(dictionary);
      break;
  }
  return 1;
}

int32_t ReadDictionaryFile(TokenDictionary& dictionary) {
  ResetDictionary(dictionary);
  switch (SelectDictionaryForm(dictionary.path)) {
    case DictionaryForm::kXml:
      ReadXmlDictionary(dictionary);
      break;
    case DictionaryForm::kRemote:
      OpenRemoteDictionarySession(dictionary);
      break;
    case DictionaryForm::kText:
      ReadTextDictionary(dictionary);
      break;
  }
  return 1;
}

}  // namespace rurizuvod

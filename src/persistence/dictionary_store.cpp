// Load, save and release of a dictionary, and the table of file forms that a
// path chooses from.
#include "persistence/dictionary_store.h"

#include <cstring>
#include <iterator>
#include <new>

#include "base/fixed_text.h"
#include "base/limits.h"
#include "base/text_search.h"
#include "config/filter_settings.h"
#include "dictionary/token_index.h"
#include "persistence/remote_session.h"
#include "persistence/text_dictionary.h"
#include "persistence/xml_dictionary.h"
#include "platform/console.h"

namespace rurizuvod {

namespace {

// One file form: the text its paths contain (none: any path) and how it is
// read and written.
struct DictionaryFormEntry {
  DictionaryForm form;
  const char* pathMarker;
  int32_t (*read)(TokenDictionary&);
  int32_t (*write)(TokenDictionary&);
};

// Tried in order, the first match wins. The XML test comes first: an address
// ending in .xml is an XML file.
constexpr DictionaryFormEntry kDictionaryForms[] = {
    {DictionaryForm::kXml, ".XML", ReadXmlDictionary, WriteXmlDictionary},
    {DictionaryForm::kRemote, "HTTP://", OpenRemoteDictionarySession, CloseRemoteDictionarySession},
    {DictionaryForm::kText, nullptr, ReadTextDictionary, WriteTextDictionary},
};

const DictionaryFormEntry& FormOfPath(const char* path) {
  for (const DictionaryFormEntry& entry : kDictionaryForms) {
    if (entry.pathMarker == nullptr || FindNoCase(path, entry.pathMarker) != nullptr) return entry;
  }
  return kDictionaryForms[std::size(kDictionaryForms) - 1];
}

// What a save refused by training prints after "Dictionary <path> left
// unchanged: ".
struct SaveRefusalEntry {
  SaveRefusal refusal;
  const char* reason;
};

constexpr SaveRefusalEntry kSaveRefusals[] = {
    {SaveRefusal::kNothingRead, "no message was read from the spam and ham folders"},
    {SaveRefusal::kTrainingOutOfMemory, "out of memory while training"},
};

}  // namespace

DictionaryForm SelectDictionaryForm(const char* path) { return FormOfPath(path).form; }

int32_t& DictionaryLoaded() { return Dictionary().loaded; }

bool DictionaryPathFits(const char* path) {
  if (path == nullptr) {
    ConsoleWrite("Dictionary path refused: no path given\n");
    return false;
  }
  std::size_t length = strnlen(path, kPathSize);
  if (length > kMaxPathLength) {
    ConsolePrint("Dictionary path refused: longer than %zu bytes: %.64s...\n", kMaxPathLength, path);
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

int32_t LoadDictionary(TokenDictionary& dictionary, const char* path) {
  ConsoleWrite("Loading Dictionary...\n");
  if (StoreDictionaryPath(dictionary, path) != 0) {
    ReadDictionaryFile(dictionary);
  } else {
    // Nothing is read: the dictionary is left as a failed read leaves it.
    ResetDictionary(dictionary);
  }
  ConsoleWrite("Dictionary Loaded.\n");
  dictionary.loaded = 1;
  return 1;
}

int32_t UnloadDictionary(TokenDictionary& dictionary) {
  dictionary.loaded = 0;
  ReleaseDictionary(dictionary);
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
  for (int32_t i = 0; i < rows; ++i) dictionary.entries[i].token = nullptr;
  ReleaseIndex(dictionary.index);
  ConsoleWrite("Dictionary Released.\n");
  return 1;
}

int32_t SaveDictionary(TokenDictionary& dictionary) {
  // Every save passes here, the filter host's at unload included: what was
  // not read whole is not written back over its file.
  if (dictionary.loadFailed) {
    ConsolePrint("Dictionary %s left unchanged: it could not be read when loaded\n", dictionary.path);
    return 1;
  }
  for (const SaveRefusalEntry& entry : kSaveRefusals) {
    if (entry.refusal == dictionary.saveRefusal) {
      ConsolePrint("Dictionary %s left unchanged: %s\n", dictionary.path, entry.reason);
      return 1;
    }
  }
  try {
    FormOfPath(dictionary.path).write(dictionary);
  } catch (const std::bad_alloc&) {
    // The writer's temporary file went with the unwinding; the old file stays.
    ConsolePrint("Dictionary %s left unchanged: out of memory while saving\n", dictionary.path);
  }
  return 1;
}

int32_t ReadDictionaryFile(TokenDictionary& dictionary) {
  ResetDictionary(dictionary);
  try {
    FormOfPath(dictionary.path).read(dictionary);
  } catch (const std::bad_alloc&) {
    // A reader's own buffers could not be had: what was read stays for
    // scoring, and the file is kept from any save.
    FailLoadOutOfMemory(dictionary);
  }
  return 1;
}

}  // namespace rurizuvod

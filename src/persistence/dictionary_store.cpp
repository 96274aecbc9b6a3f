// Load, save and release of a dictionary through its form's store.
#include "persistence/dictionary_store.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "base/fixed_text.h"
#include "base/limits.h"
#include "config/filter_settings.h"
#include "persistence/forms/redis/redis_address.h"
#include "platform/output/console.h"
#include "platform/output/syslog_record.h"

namespace rurizuvod {
namespace {

// A new store of the form the dictionary's path selects, unless the one it
// has is of that form and for that path already.
void AttachFormOfPath(TokenDictionary& dictionary) {
  const FormEntry& form = FormForPath(dictionary.path);
  if (dictionary.store != nullptr && &dictionary.store->traits() == &form.traits &&
      dictionary.store->path() == dictionary.path) {
    return;
  }
  dictionary.store = form.make(dictionary.path, dictionary, form.traits);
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

int32_t& DictionaryLoaded() { return Dictionary().loaded; }

bool DictionaryPathFits(const char* path) {
  if (path == nullptr) {
    ConsoleWrite("Dictionary path refused: no path given\n");
    return false;
  }
  std::size_t length = strnlen(path, kPathSize);
  if (length > kMaxPathLength) {
    ConsolePrint("Dictionary path refused: longer than %zu bytes: %.64s...\n", kMaxPathLength,
                 ReportedPath(path).c_str());
    return false;
  }
  return true;
}

int32_t StoreDictionaryPath(TokenDictionary& dictionary, const char* path) {
  const bool fits = DictionaryPathFits(path);
  if (fits) {
    CopyBounded(dictionary.path, sizeof dictionary.path, path);
  } else {
    dictionary.path[0] = '\0';
  }
  AttachFormOfPath(dictionary);
  return fits ? 1 : 0;
}

DictionaryStore& StoreOf(TokenDictionary& dictionary) {
  if (dictionary.store == nullptr) AttachFormOfPath(dictionary);
  return *dictionary.store;
}

void AttachStore(TokenDictionary& dictionary, std::shared_ptr<DictionaryStore> store) {
  dictionary.store = std::move(store);
}

std::unique_ptr<DictionaryStore> TableOnlyStore(TokenDictionary& dictionary) {
  return MakeStoreFor("", dictionary);
}

void CopyFigures(TokenDictionary& dictionary, DictionaryStore& store) {
  // A table form's figures are the table's own.
  if (store.traits().holdsIndex) return;
  const StoreFigures figures = store.Figures();
  dictionary.spamMessages = figures.totals.spamMessages;
  dictionary.hamMessages = figures.totals.hamMessages;
  dictionary.rowsUsed = figures.tokens;
}

Status OpenDictionary(TokenDictionary& dictionary, OpenMode mode) {
  DictionaryStore& store = StoreOf(dictionary);
  // A table form resets (or clears) its table itself as it reads, and marks
  // it when the file could not be read whole; a store form is told.
  if (store.traits().holdsIndex) return store.Open(mode);
  ResetDictionary(dictionary);
  const Status opened = store.Open(mode);
  CopyFigures(dictionary, store);
  if (store.LastOpen().keepFromSave) dictionary.loadFailed = true;
  return opened;
}

namespace {

// Takes the tokenizer the store recorded, if any, for scoring; a setting
// that disagrees gets one line in the mail log (the console's lines stay as
// they are): the dictionary is scored as it was trained.
void TakeTrainedTokenizer(TokenDictionary& dictionary, bool quiet) {
  DictionaryStore& store = StoreOf(dictionary);
  const std::optional<int32_t> trained =
      store.traits().tokenizerRecord ? store.TrainedTokenizer() : std::optional<int32_t>();
  dictionary.trainedTokenizer = trained.value_or(-1);
  const int32_t setting = Settings().tokenizer;
  if (quiet || !trained || *trained == setting) return;
  LogEngineWarning(std::string("dictionary ") + ReportedStoredPath(dictionary.path).c_str() +
                   " was trained with \"Bayesian Tokenizer\" " + std::to_string(*trained) +
                   ", the settings say " + std::to_string(setting) + ": it is scored with " +
                   std::to_string(*trained));
}

}  // namespace

int32_t LoadDictionary(TokenDictionary& dictionary, const char* path, OpenMode mode, bool quiet) {
  ConsoleWrite("Loading Dictionary...\n");
  dictionary.trainedTokenizer = -1;
  if (StoreDictionaryPath(dictionary, path) != 0) {
    if (OpenDictionary(dictionary, mode).ok()) TakeTrainedTokenizer(dictionary, quiet);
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
  StoreOf(dictionary).Close();
  ConsoleWrite("Dictionary Released.\n");
  return 1;
}

int32_t SaveDictionary(TokenDictionary& dictionary) {
  // Every save passes here, the filter host's at unload included: what was
  // not read whole is not written back over its file.
  if (dictionary.loadFailed) {
    ConsolePrint("Dictionary %s left unchanged: it could not be read when loaded\n",
                 ReportedStoredPath(dictionary.path).c_str());
    return 1;
  }
  for (const SaveRefusalEntry& entry : kSaveRefusals) {
    if (entry.refusal == dictionary.saveRefusal) {
      ConsolePrint("Dictionary %s left unchanged: %s\n", ReportedStoredPath(dictionary.path).c_str(),
                   entry.reason);
      return 1;
    }
  }
  try {
    // A host saves while its threads score, so nothing is attached here: a
    // dictionary that has no store yet is saved by one of its path's form.
    std::unique_ptr<DictionaryStore> own;
    DictionaryStore* store = dictionary.store.get();
    if (store == nullptr) {
      own = MakeStoreFor(dictionary.path, dictionary);
      store = own.get();
    }
    store->Commit();
  } catch (const std::bad_alloc&) {
    // The writer's temporary file went with the unwinding; the old file stays.
    ConsolePrint("Dictionary %s left unchanged: out of memory while saving\n",
                 ReportedStoredPath(dictionary.path).c_str());
  }
  return 1;
}

}  // namespace rurizuvod

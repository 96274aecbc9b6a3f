// The proportional walk over a spam folder and a ham folder.
#include "training/folder_training.h"

#include <memory>
#include <vector>

#include "base/fixed_text.h"
#include "dictionary/token_dictionary.h"
#include "message/message_source.h"
#include "platform/files/folder_files.h"
#include "platform/output/console.h"
#include "training/message_training.h"

namespace rurizuvod {
namespace {

int32_t CountMessageFiles(const std::vector<FolderEntry>& entries) {
  int32_t count = 0;
  for (const FolderEntry& entry : entries) {
    if (IsMessageFile(entry)) ++count;
  }
  return count;
}

// A folder's sorted listing handed out one entry per request, like an open
// enumeration: after the last entry every request gives nothing.
class FolderCursor {
 public:
  // False when the folder cannot be listed or a file path would not fit
  // (the latter reported with a printed line).
  bool Open(const char* folder) {
    folder_ = folder;
    if (!ListFolder(folder, &entries_)) return false;
    if (!FilePathsFit(folder, entries_)) {
      ConsolePrint("Folder path refused: file paths would pass %zu bytes: %.64s...\n", kMaxPathLength,
                   folder);
      return false;
    }
    return true;
  }
  const FolderEntry* Next() { return next_ < entries_.size() ? &entries_[next_++] : nullptr; }
  // The message files of the listing, as CountFolderFiles counts them.
  int32_t MessageFiles() const { return CountMessageFiles(entries_); }
  const char* folder() const { return folder_; }

 private:
  const char* folder_ = "";
  std::vector<FolderEntry> entries_;
  std::size_t next_ = 0;
};

struct WalkSide {
  TrainingSide side = TrainingSide::kSpam;
  FolderCursor cursor;
  double step = 0.0;
  double credit = 0.0;
  bool more = false;
  int32_t trained = 0;
};

// Reads one file and adds its tokens on the walk side (a store with a digest
// record learns it once, as rurizuvod-learn would). An unreadable file is
// passed over without being counted. False when the store failed the
// message (it said why).
bool TrainFile(TokenDictionary& dictionary, WalkSide& walk, const FolderEntry& entry, MessageSource& source) {
  FixedText<kPathSize> path;
  path.Format("%s/%s", walk.cursor.folder(), entry.name.c_str());
  StoreStatus applied = StoreStatus::kDone;
  if (TrainRecordedMessageFile(dictionary, source, path.c_str(), &applied) == 1 &&
      applied != StoreStatus::kFailed) {
    ++walk.trained;
  }
  return applied != StoreStatus::kFailed;
}

// Why a walk stopped before its end.
enum class WalkStop { kNone, kOutOfMemory, kStoreFailed };

// Spends the side's credit: one message file per whole unit of credit.
// Stops once memory ran out for a token, or the store failed a message.
WalkStop TakeFiles(TokenDictionary& dictionary, WalkSide& walk, MessageSource& source) {
  while (walk.credit >= 1.0) {
    dictionary.trainingSide = walk.side;
    const FolderEntry* entry = walk.cursor.Next();
    walk.more = entry != nullptr;
    if (entry != nullptr && !IsMessageFile(*entry)) continue;  // skipped without using credit
    const bool stored = entry == nullptr || TrainFile(dictionary, walk, *entry, source);
    walk.credit -= 1.0;
    if (dictionary.index.outOfMemory) return WalkStop::kOutOfMemory;
    if (!stored) return WalkStop::kStoreFailed;
  }
  return WalkStop::kNone;
}

}  // namespace

int32_t CountFolderFiles(const char* folder) {
  std::vector<FolderEntry> entries;
  return ListFolder(folder, &entries) ? CountMessageFiles(entries) : 0;
}

int32_t TrainFromFolders(TokenDictionary& dictionary, const char* spamFolder, const char* hamFolder) {
  dictionary.cleanseCount = 0;
  WalkSide spam;
  WalkSide ham;
  spam.side = TrainingSide::kSpam;
  ham.side = TrainingSide::kHam;
  // Each folder is listed once; its count comes from the same listing.
  if (!spam.cursor.Open(spamFolder)) {
    ConsoleWrite("\n");
    return 1;
  }
  const int32_t spamCount = spam.cursor.MessageFiles();
  if (!ham.cursor.Open(hamFolder)) {
    ConsoleWrite("\n");
    return 1;
  }
  const int32_t hamCount = ham.cursor.MessageFiles();
  // With no ham files both steps stay 0: one empty cycle, nothing trained.
  if (hamCount > 0) {
    ham.step = 1.0;
    spam.step = static_cast<double>(spamCount) / hamCount;
  }

  auto source = std::make_unique<MessageSource>();  // one record serves the whole walk
  WalkStop stop = WalkStop::kNone;
  do {
    spam.credit += spam.step;
    ham.credit += ham.step;
    stop = TakeFiles(dictionary, spam, *source);
    if (stop == WalkStop::kNone) stop = TakeFiles(dictionary, ham, *source);
    ConsolePrint("Ham added=%d, Spam added=%d\n", ham.trained, spam.trained);
  } while (stop == WalkStop::kNone && (spam.more || ham.more));
  ConsoleWrite("\n");
  // Tokens left out would make the saved file claim messages it does not
  // hold: no save may replace the file with this dictionary. (A store that
  // failed a message kept the messages before it whole and said why.)
  if (stop == WalkStop::kOutOfMemory) dictionary.saveRefusal = SaveRefusal::kTrainingOutOfMemory;
  return 1;
}

}  // namespace rurizuvod

// Learning and unlearning whole messages through the engine.
#include "learn/message_learning.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/limits.h"
#include "base/printable_text.h"
#include "config/filter_settings.h"
#include "dictionary/token_dictionary.h"
#include "message/mail_shape.h"
#include "message/message_digest.h"
#include "message/message_source.h"
#include "message/message_tokenizer.h"
#include "persistence/dictionary_command_lock.h"
#include "persistence/dictionary_store.h"
#include "persistence/form_table.h"
#include "persistence/forms/redis/redis_address.h"
#include "platform/files/temporary_file.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"
#include "platform/files/whole_file.h"
#include "platform/output/console.h"
#include "training/message_training.h"

namespace rurizuvod::learn {
namespace {

const char* SideName(TrainingSide side) { return side == TrainingSide::kHam ? "ham" : "spam"; }

TrainingSide OtherSide(TrainingSide side) {
  return side == TrainingSide::kHam ? TrainingSide::kSpam : TrainingSide::kHam;
}

// "rurizuvod-learn: dictionary PATH WHAT: WHY" on standard error (the
// engine's own lines stay in its capture).
int FailDictionary(const std::string& dictionary, const char* what, const std::string& why) {
  std::fprintf(stderr, "rurizuvod-learn: dictionary %s %s%s%s\n", ReportedPath(dictionary).c_str(), what,
               why.empty() ? "" : ": ", why.c_str());
  return kExitDictionary;
}

// What one message did, in words.
std::string Account(const LearnOptions& options, bool recordKept, std::optional<TrainingSide> before,
                    LearnResult result) {
  const std::string side = SideName(options.side);
  const bool changed = result == LearnResult::kChanged;
  if (options.action == LearnAction::kLearn) {
    if (!changed) return "already learned as " + side + ", unchanged";
    if (recordKept && before == OtherSide(options.side)) {
      return "moved from " + std::string(SideName(OtherSide(options.side))) + " to " + side;
    }
    return "learned as " + side;
  }
  if (changed) return "unlearned from " + side;
  if (recordKept && before == OtherSide(options.side)) {
    return "learned as " + std::string(SideName(OtherSide(options.side))) + ", not as " + side +
           ", unchanged";
  }
  return recordKept ? "not learned as " + side + ", unchanged"
                    : "nothing to take back from " + side + ", unchanged";
}

// How much of a message's start the mail-shape check reads.
constexpr std::size_t kShapeBytes = 4096;

// What reading one message gave: its digest, the start of it (for the shape
// check) and its size.
struct MessageRead {
  std::string digest;
  std::string start;
  std::size_t size = 0;
};

// A message read once in pieces (never held whole, whatever its size) into
// its digest, the start kept for the shape check, and each piece handed to
// `copy` (which gives 0 or an errno code). 0 or an errno code.
template <typename Copy>
int DigestPieces(int fd, MessageRead* read, Copy&& copy) {
  MessageDigester digester;
  const int error = ReadDescriptorInPieces(fd, [&](std::string_view piece) {
    if (read->start.size() < kShapeBytes)
      read->start.append(piece.substr(0, kShapeBytes - read->start.size()));
    digester.Add(piece);
    read->size += piece.size();
    return copy(piece);
  });
  if (error == 0) read->digest = digester.Finish();
  return error;
}

// One message: a file (a regular file only: a FIFO is never waited on, a
// device never read, as rurizuvod reads its files), or standard input
// spooled to a temporary file so that the reader can open it; its digest.
// False after a line on standard error.
bool ReadMessageBytes(const std::string& file, MessageRead* read, TemporaryFile* spool, std::string* path) {
  const bool fromInput = file.empty() || file == "-";
  const std::string shown = fromInput ? "standard input" : PrintableText(file);
  const char* name = shown.c_str();
  int error = 0;
  if (fromInput) {
    if (const int opened = spool->Open(TemporaryFolder(), "rurizuvod-learn."); opened != 0) {
      std::fprintf(stderr, "rurizuvod-learn: cannot spool standard input in %s: %s\n",
                   TemporaryFolder().c_str(), SystemErrorText(opened).c_str());
      return false;
    }
    int spooling = 0;
    error = DigestPieces(STDIN_FILENO, read, [spool, &spooling](std::string_view piece) {
      return spooling = spool->Append(piece);
    });
    if (error == 0) spooling = spool->Finish();
    if (spooling != 0) {
      std::fprintf(stderr, "rurizuvod-learn: cannot spool standard input in %s: %s\n",
                   TemporaryFolder().c_str(), SystemErrorText(spooling).c_str());
      return false;
    }
  } else {
    const UniqueFd fd = OpenRegularFile(file.c_str());
    error = !fd.valid() ? errno : DigestPieces(fd.get(), read, [](std::string_view) { return 0; });
  }
  if (error != 0) {
    const std::string why = error == EINVAL && !fromInput ? "not a regular file" : SystemErrorText(error);
    std::fprintf(stderr, "rurizuvod-learn: %s: cannot read: %s\n", name, why.c_str());
    return false;
  }
  // Learning an empty input or a binary file would count a message of no
  // tokens (and give every such input the same digest).
  if (read->size == 0 || !LooksLikeMail(read->start)) {
    std::fprintf(stderr, "rurizuvod-learn: %s: %s: nothing learned\n", name,
                 read->size == 0 ? "empty" : "no mail message (no header field first)");
    return false;
  }
  *path = fromInput ? spool->path() : file;
  return true;
}

// The dictionary opened for learning: its store, and whether the store
// keeps a digest record (learning is then synced message by message).
struct LearningTarget {
  TokenDictionary& dictionary;
  DictionaryStore* store = nullptr;
  bool recordKept = false;
  // A table form is read whole and written whole: the lock keeps other
  // commands from changing it between the two.
  std::optional<DictionaryCommandLock> lock;
};

// Opens the dictionary for writing; an exit status when it cannot be used.
std::optional<int> OpenForLearning(const std::string& path, LearningTarget* target) {
  if (!PathWritable(path.c_str())) {
    std::fprintf(stderr, "rurizuvod-learn: dictionary %s is an address: it cannot be written\n",
                 ReportedPath(path).c_str());
    return kExitDictionary;
  }
  TokenDictionary& dictionary = target->dictionary;
  if (!DictionaryPathFits(path.c_str())) {
    return FailDictionary(path, "cannot be used", "longer than " + std::to_string(kMaxPathLength) + " bytes");
  }
  dictionary.wordGroupSize = 1;
  dictionary.wordGroupCount = 0;
  target->recordKept = FormForPath(path.c_str()).traits.digestRecord;
  if (!target->recordKept) target->lock.emplace(path.c_str());
  StoreDictionaryPath(dictionary, path.c_str());
  target->store = &StoreOf(dictionary);
  const Status opened = OpenDictionary(dictionary, OpenMode::kWrite);
  if (!opened.ok() && (target->recordKept || dictionary.loadFailed)) {
    // The store's account says what it found; the status, what went wrong.
    const std::string found = target->store->LastOpen().reason;
    return FailDictionary(path, "could not be opened", found.empty() ? opened.message() : found);
  }
  return std::nullopt;
}

// Refuses a dictionary trained with another tokenizer, and records the
// settings' tokenizer in an empty one; an exit status when refused.
std::optional<int> AgreeOnTokenizer(DictionaryStore& store, const std::string& path) {
  if (!store.traits().tokenizerRecord) return std::nullopt;
  const std::optional<int32_t> trained = store.TrainedTokenizer();
  const int32_t tokenizer = Settings().tokenizer;
  if (trained && *trained != tokenizer) {
    std::fprintf(
        stderr,
        "rurizuvod-learn: dictionary %s was trained with \"Bayesian Tokenizer\" %d, the settings say %d: "
        "learning would mix the two\n",
        ReportedPath(path).c_str(), static_cast<int>(*trained), static_cast<int>(tokenizer));
    return kExitDictionary;
  }
  const MessageTotals totals = store.Totals();
  if (!trained && totals.spamMessages == 0 && totals.hamMessages == 0) store.RecordTokenizer(tokenizer);
  return std::nullopt;
}

// What one message file came to.
enum class FileLearned { kChanged, kUnchanged, kSkipped, kFailed };

// Learns or unlearns one message file and prints its account line (a table
// form's goes to *unsaved, printed once the form is saved); why it failed in
// *failure.
FileLearned LearnFile(const LearnOptions& options, LearningTarget& target, MessageSource& source,
                      const std::string& file, Status* failure, std::vector<std::string>* unsaved) {
  MessageDigests digests;
  if (!ReadLearnedMessage(target.dictionary, source, file, options.side, &digests))
    return FileLearned::kSkipped;
  std::optional<TrainingSide> before;
  std::string key = digests.learned;
  if (target.recordKept) {
    TrainingSide recorded = TrainingSide::kSpam;
    if (FindLearned(*target.store, digests, &key, &recorded) == DigestAnswer::kLearned) before = recorded;
  }
  const LearnResult result =
      LearnTokens(target.dictionary, source.tokens, options.side, options.action, key, failure);
  ReleaseTokenList(source.tokens);
  if (result == LearnResult::kFailed) {
    std::printf("%s: not learned: the dictionary could not be written\n", PrintableText(file).c_str());
    return FileLearned::kFailed;
  }
  const std::string line =
      PrintableText(file) + ": " + Account(options, target.recordKept, before, result) + "\n";
  if (target.recordKept) {
    std::fputs(line.c_str(), stdout);
  } else {
    unsaved->push_back(line);
  }
  return result == LearnResult::kChanged ? FileLearned::kChanged : FileLearned::kUnchanged;
}

// Writes a changed table form back; an exit status when it could not be.
std::optional<int> SaveLearned(const std::string& path, LearningTarget& target) {
  // Tokens left out for want of memory would make the file claim messages
  // it does not hold.
  const TokenDictionary& dictionary = target.dictionary;
  if (dictionary.index.outOfMemory || dictionary.saveRefusal != SaveRefusal::kNone) {
    return FailDictionary(path, "could not be saved (out of memory): nothing was changed", "");
  }
  Status saved;
  try {
    saved = target.store->Commit();
  } catch (const std::bad_alloc&) {
    saved = Status::OutOfMemory("out of memory while saving");
  }
  if (!saved.ok()) return FailDictionary(path, "could not be saved: nothing was changed", saved.message());
  return std::nullopt;
}

}  // namespace

bool ReadLearnedMessage(TokenDictionary& dictionary, MessageSource& source, const std::string& file,
                        TrainingSide side, MessageDigests* digests) {
  MessageRead read;
  TemporaryFile spool;  // standard input's copy, removed once the message is cut
  std::string messagePath;
  if (!ReadMessageBytes(file, &read, &spool, &messagePath)) return false;
  if (!ReadForTraining(dictionary, source, messagePath.c_str(), side)) {
    std::fprintf(stderr, "rurizuvod-learn: %s: cannot read\n", PrintableText(file).c_str());
    return false;
  }
  digests->message = read.digest;
  digests->learned = LearnedMessageDigest(digests->message, source.tokens);
  return true;
}

DigestAnswer FindLearned(DictionaryStore& store, const MessageDigests& digests, std::string* key,
                         TrainingSide* side) {
  return FindRecordedDigest(store, digests.learned, digests.message, key, side);
}

int LearnMessages(const LearnOptions& options) {
  const std::string& path = options.dictionary;
  ConsoleCapture engine;
  LoadFilterSettings();
  LearningTarget target{Dictionary(), nullptr, false, std::nullopt};
  if (const std::optional<int> refused = OpenForLearning(path, &target)) return *refused;
  if (const std::optional<int> refused = AgreeOnTokenizer(*target.store, path)) return *refused;

  auto source = std::make_unique<MessageSource>();
  std::vector<std::string> files = options.files;
  if (files.empty()) files.emplace_back("-");
  bool anyChanged = false;
  bool anyRefused = false;
  // A table form's lines wait for its save: nothing is learned before that.
  std::vector<std::string> unsaved;
  for (const std::string& file : files) {
    Status failure;
    const FileLearned learned = LearnFile(options, target, *source, file, &failure, &unsaved);
    if (learned == FileLearned::kFailed) {
      std::fflush(stdout);
      return FailDictionary(path, "could not be written", failure.message());
    }
    anyChanged = anyChanged || learned == FileLearned::kChanged;
    anyRefused = anyRefused || learned == FileLearned::kSkipped;
  }
  std::fflush(stdout);
  if (!target.recordKept && anyChanged) {
    if (const std::optional<int> failed = SaveLearned(path, target)) return *failed;
  }
  for (const std::string& line : unsaved) std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  // A table form is not released: that would only print every token into
  // the capture. A store form synced each message as it learned it.
  if (target.recordKept) target.store->Close();
  if (anyRefused) return kExitInput;
  return anyChanged ? kExitChanged : kExitUnchanged;
}

}  // namespace rurizuvod::learn

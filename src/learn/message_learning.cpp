// Learning and unlearning whole messages through the engine.
#include "learn/message_learning.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "base/printable_text.h"
#include "config/filter_settings.h"
#include "dictionary/token_dictionary.h"
#include "message/message_digest.h"
#include "message/message_source.h"
#include "message/message_tokenizer.h"
#include "persistence/dictionary_command_lock.h"
#include "persistence/dictionary_store.h"
#include "persistence/form_table.h"
#include "persistence/forms/redis/redis_address.h"
#include "persistence/report_lines.h"
#include "platform/files/temporary_file.h"
#include "platform/files/text_file.h"
#include "platform/files/whole_file.h"
#include "platform/output/console.h"
#include "training/message_training.h"

namespace rurizuvod::learn {
namespace {

// A message larger than this is refused (as it would be read whole).
constexpr std::size_t kLargestMessage = std::size_t{256} << 20;

const char* SideName(TrainingSide side) { return side == TrainingSide::kHam ? "ham" : "spam"; }

TrainingSide OtherSide(TrainingSide side) {
  return side == TrainingSide::kHam ? TrainingSide::kSpam : TrainingSide::kHam;
}

void ForwardEngineLines(ConsoleCapture& capture) {
  std::fputs(TroubleLines(capture.Take(), "rurizuvod-learn: ").c_str(), stderr);
}

int FailDictionary(ConsoleCapture& capture, const std::string& dictionary, const char* what) {
  ForwardEngineLines(capture);
  std::fprintf(stderr, "rurizuvod-learn: dictionary %s %s\n", ReportedPath(dictionary).c_str(), what);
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

// The bytes of one message: the file, or standard input spooled to a
// temporary file so that the reader can open it. False after a line on
// standard error.
bool ReadMessageBytes(const std::string& file, std::string* bytes, TemporaryFile* spool, std::string* path) {
  const bool fromInput = file.empty() || file == "-";
  const int error = fromInput ? ReadWholeDescriptor(STDIN_FILENO, kLargestMessage, bytes)
                              : ReadWholeFile(file.c_str(), kLargestMessage, bytes);
  const std::string name = fromInput ? "standard input" : PrintableText(file);
  if (error != 0) {
    std::fprintf(stderr, "rurizuvod-learn: %s: cannot read: %s\n", name.c_str(),
                 SystemErrorText(error).c_str());
    return false;
  }
  if (!fromInput) {
    *path = file;
    return true;
  }
  if (const int spooled = spool->Create(TemporaryFolder(), "rurizuvod-learn.", *bytes); spooled != 0) {
    std::fprintf(stderr, "rurizuvod-learn: cannot spool standard input in %s: %s\n",
                 TemporaryFolder().c_str(), SystemErrorText(spooled).c_str());
    return false;
  }
  *path = spool->path();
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
std::optional<int> OpenForLearning(ConsoleCapture& engine, const std::string& path, LearningTarget* target) {
  if (!PathWritable(path.c_str())) {
    std::fprintf(stderr, "rurizuvod-learn: dictionary %s is an address: it cannot be written\n",
                 ReportedPath(path).c_str());
    return kExitDictionary;
  }
  TokenDictionary& dictionary = target->dictionary;
  if (!DictionaryPathFits(path.c_str())) return FailDictionary(engine, path, "cannot be used");
  dictionary.wordGroupSize = 1;
  dictionary.wordGroupCount = 0;
  target->recordKept = FormForPath(path.c_str()).traits.digestRecord;
  if (!target->recordKept) target->lock.emplace(path.c_str());
  StoreDictionaryPath(dictionary, path.c_str());
  target->store = &StoreOf(dictionary);
  const Status opened = OpenDictionary(dictionary, OpenMode::kWrite);
  if (!opened.ok() && (target->recordKept || dictionary.loadFailed)) {
    return FailDictionary(engine, path, "could not be opened");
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
        path.c_str(), static_cast<int>(*trained), static_cast<int>(tokenizer));
    return kExitDictionary;
  }
  const MessageTotals totals = store.Totals();
  if (!trained && totals.spamMessages == 0 && totals.hamMessages == 0) store.RecordTokenizer(tokenizer);
  return std::nullopt;
}

// What one message file came to.
enum class FileLearned { kChanged, kUnchanged, kSkipped, kFailed };

// Learns or unlearns one message file and prints its account line.
FileLearned LearnFile(const LearnOptions& options, LearningTarget& target, MessageSource& source,
                      const std::string& file) {
  std::string bytes;
  TemporaryFile spool;
  std::string messagePath;
  if (!ReadMessageBytes(file, &bytes, &spool, &messagePath)) return FileLearned::kSkipped;
  const std::string digest = MessageDigest(bytes);
  std::optional<TrainingSide> before;
  TrainingSide recorded = TrainingSide::kSpam;
  if (target.recordKept && target.store->FindDigest(digest, &recorded) == DigestAnswer::kLearned)
    before = recorded;
  if (!ReadForTraining(target.dictionary, source, messagePath.c_str(), options.side)) {
    std::fprintf(stderr, "rurizuvod-learn: %s: cannot read\n", PrintableText(file).c_str());
    return FileLearned::kSkipped;
  }
  const LearnResult result =
      LearnTokens(target.dictionary, source.tokens, options.side, options.action, digest);
  ReleaseTokenList(source.tokens);
  if (result == LearnResult::kFailed) {
    std::printf("%s: not learned: the dictionary could not be written\n", PrintableText(file).c_str());
    return FileLearned::kFailed;
  }
  std::printf("%s: %s\n", PrintableText(file).c_str(),
              Account(options, target.recordKept, before, result).c_str());
  return result == LearnResult::kChanged ? FileLearned::kChanged : FileLearned::kUnchanged;
}

// Writes a changed table form back; an exit status when it could not be.
std::optional<int> SaveLearned(ConsoleCapture& engine, const std::string& path, LearningTarget& target) {
  // Tokens left out for want of memory would make the file claim messages
  // it does not hold.
  const TokenDictionary& dictionary = target.dictionary;
  if (dictionary.index.outOfMemory || dictionary.saveRefusal != SaveRefusal::kNone) {
    return FailDictionary(engine, path, "could not be saved (out of memory): nothing was changed");
  }
  Status saved;
  try {
    saved = target.store->Commit();
  } catch (const std::bad_alloc&) {
    saved = Status::OutOfMemory("out of memory while saving");
  }
  if (!saved.ok()) return FailDictionary(engine, path, "could not be saved: nothing was changed");
  return std::nullopt;
}

}  // namespace

int LearnMessages(const LearnOptions& options) {
  const std::string& path = options.dictionary;
  ConsoleCapture engine;
  LoadFilterSettings();
  LearningTarget target{Dictionary(), nullptr, false, std::nullopt};
  if (const std::optional<int> refused = OpenForLearning(engine, path, &target)) return *refused;
  if (const std::optional<int> refused = AgreeOnTokenizer(*target.store, path)) return *refused;

  auto source = std::make_unique<MessageSource>();
  std::vector<std::string> files = options.files;
  if (files.empty()) files.emplace_back("-");
  bool anyChanged = false;
  for (const std::string& file : files) {
    const FileLearned learned = LearnFile(options, target, *source, file);
    if (learned == FileLearned::kFailed) {
      std::fflush(stdout);
      return FailDictionary(engine, path, "could not be written");
    }
    anyChanged = anyChanged || learned == FileLearned::kChanged;
  }
  std::fflush(stdout);
  if (!target.recordKept && anyChanged) {
    if (const std::optional<int> failed = SaveLearned(engine, path, target)) return *failed;
  }
  // A table form is not released: that would only print every token into
  // the capture. A store form synced each message as it learned it.
  if (target.recordKept) target.store->Close();
  return anyChanged ? kExitChanged : kExitUnchanged;
}

}  // namespace rurizuvod::learn

// The LMDB form on a real environment in a temporary folder: what an open
// finds, counts in and out (binary tokens, memcmp order), a create that
// replaces only at its commit, batches, the learning record, a map that
// grows, a compaction that stores still holding the old copy follow, a
// store named through a link, and the slots of killed readers.
#include "persistence/forms/lmdb/lmdb_store.h"

#include <gtest/gtest.h>
#include <lmdb.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "persistence/dictionary_store.h"
#include "persistence/form_table.h"
#include "platform/output/console.h"
#include "platform/stores/lmdb_environment.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::TempDir;

// A dictionary of its own with an lmdb: path, and its store.
struct Opened {
  std::unique_ptr<TokenDictionary> dictionary = std::make_unique<TokenDictionary>();
  // Storing the lmdb: path is what makes StoreOf give this dictionary the LMDB store.
  explicit Opened(const std::string& path) { StoreDictionaryPath(*dictionary, path.c_str()); }
  DictionaryStore& store() { return StoreOf(*dictionary); }
  Status Open(OpenMode mode) {
    // The capture only swallows the load messages, so they stay out of the test output.
    ConsoleCapture quiet;
    return OpenDictionary(*dictionary, mode);
  }
};

// Builds one item per pair and puts the count on the ham or spam side according to side, with
// state set to 1.
std::vector<TokenItem> Items(const std::vector<std::pair<std::string, int32_t>>& tokens, TrainingSide side) {
  std::vector<TokenItem> items(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Passing the size explicitly keeps embedded NUL bytes, so binary tokens arrive whole.
    items[i].token.Assign(tokens[i].first.data(), tokens[i].first.size());
    (side == TrainingSide::kHam ? items[i].hamCount : items[i].spamCount) = tokens[i].second;
    items[i].state = 1;
  }
  return items;
}

// Sets both countedOn and side to the same value; the learning test overrides side alone to move a
// message to the other side.
MessageCounts Message(const std::vector<TokenItem>& items, TrainingSide side,
                      CountChange change = CountChange::kAdd) {
  MessageCounts message;
  message.tokens = items;
  message.countedOn = side;
  message.side = side;
  message.change = change;
  return message;
}

std::map<std::string, std::pair<int32_t, int32_t>> Contents(DictionaryStore& store) {
  std::map<std::string, std::pair<int32_t, int32_t>> contents;
  std::vector<std::string> order;
  EXPECT_TRUE(store
                  .ForEachToken([&](std::string_view token, const TokenCounts& counts) {
                    // Maps each token to a pair of (spam, ham) counts, and returns kKeep so the
                    // walk leaves the token in place.
                    contents[std::string(token)] = {counts.spamCount, counts.hamCount};
                    order.emplace_back(token);
                    return TokenVisit::kKeep;
                  })
                  .ok());
  // Visited in memcmp order of the bytes.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  return contents;
}

TEST(LmdbStoreTest, ThePrefixSelectsTheFormInAnyCase) {
  // The prefix matches in any letter case, and a trailing .xml does not pull the path to the XML
  // form.
  for (const char* path : {"lmdb:/x", "LMDB:/x", "Lmdb:relative/x.xml"}) {
    EXPECT_EQ(SelectDictionaryForm(path), DictionaryForm::kLmdb) << path;
    EXPECT_FALSE(FormForPath(path).traits.holdsIndex);
    EXPECT_TRUE(FormForPath(path).traits.digestRecord);
  }
  // Only the prefix, in any case, is removed; what is left is the folder.
  EXPECT_EQ(LmdbFolderOf("LmDb:/var/lib/d"), "/var/lib/d");
}

TEST(LmdbStoreTest, AMissingStoreReadsEmptyAndIsMadeForWriting) {
  TempDir dir;
  const std::string path = "lmdb:" + dir.File("store");
  Opened reader(path);
  ConsoleCapture capture;
  EXPECT_FALSE(reader.store().Open(OpenMode::kRead).ok());
  // The message starts with a blank line, as in the text form's missing-file case.
  EXPECT_EQ(capture.Take(), "\nLoading Dictionary Failed.\n");
  EXPECT_FALSE(reader.dictionary->loadFailed);  // nothing there: a save may make it
  EXPECT_EQ(reader.store().LastOpen().finding, OpenFinding::kMissing);
  // A read open creates nothing on disk.
  EXPECT_FALSE(testing::FileExists(dir.File("store")));
  std::vector<TokenItem> items = Items({{"word", 1}}, TrainingSide::kSpam);
  std::vector<TokenCounts> counts(1);
  // Totals start at 9, so the zeros below prove that Lookup overwrote them.
  MessageTotals totals{9, 9};
  EXPECT_TRUE(reader.store().Lookup(items, counts, &totals));
  EXPECT_FALSE(counts[0].found);
  EXPECT_EQ(totals.spamMessages, 0);

  Opened writer(path);
  EXPECT_TRUE(writer.store().Open(OpenMode::kWrite).ok());
  EXPECT_NE(capture.Take().find("Dictionary Size: 0 tokens"), std::string::npos);
  // A write open creates the folder and its data.mdb file.
  EXPECT_TRUE(testing::FileExists(dir.File("store/data.mdb")));
}

TEST(LmdbStoreTest, SomethingElseInTheFolderFailsTheOpenAndIsKeptFromSaves) {
  TempDir dir;
  testing::MakeFolder(dir.File("store"));
  // 8192 bytes of 'x' stand where data.mdb should be, so an environment cannot be opened from
  // them.
  testing::WriteFile(dir.File("store/data.mdb"), std::string(8192, 'x'));
  Opened opened("lmdb:" + dir.File("store"));
  EXPECT_FALSE(opened.Open(OpenMode::kRead).ok());
  EXPECT_TRUE(opened.dictionary->loadFailed);
  const OpenReport state = opened.store().LastOpen();
  EXPECT_EQ(state.finding, OpenFinding::kUnreadable);
  // keepFromSave marks the unreadable data so that later saves do not overwrite it.
  EXPECT_TRUE(state.keepFromSave);
  EXPECT_FALSE(state.reason.empty());
}

TEST(LmdbStoreTest, CountsGoInAndOutByteForByte) {
  TempDir dir;
  const std::string path = "lmdb:" + dir.File("store");
  Opened opened(path);
  ASSERT_FALSE(opened.Open(OpenMode::kRead).ok());  // missing: the first unit makes it
  // The explicit length of 6 keeps the tab, the NUL and the 0xff byte as part of the token.
  const std::string binary("a\tb\0c\xff", 6);
  // "\x01low" sorts before every letter in byte order, which exercises the ordering check in
  // Contents.
  const std::vector<TokenItem> spam = Items({{"zebra", 2}, {binary, 1}, {"\x01low", 3}}, TrainingSide::kSpam);
  const std::vector<TokenItem> ham = Items({{"zebra", 5}, {"apple", 1}}, TrainingSide::kHam);
  EXPECT_EQ(opened.store().Apply(Message(spam, TrainingSide::kSpam)).status, StoreStatus::kDone);
  EXPECT_EQ(opened.store().Apply(Message(ham, TrainingSide::kHam)).status, StoreStatus::kDone);
  // Each Apply counts one message, so one spam and one ham message give totals of 1 and 1.
  EXPECT_EQ(opened.store().Figures().totals.spamMessages, 1);
  EXPECT_EQ(opened.store().Figures().totals.hamMessages, 1);

  // Another dictionary of the process shares the environment and sees it all.
  Opened again(path);
  ASSERT_TRUE(again.Open(OpenMode::kRead).ok());
  // "zebra" appears in both messages but takes one row, so there are four distinct tokens:
  // \x01low, apple, the binary token and zebra.
  EXPECT_EQ(again.dictionary->rowsUsed, 4);
  const auto contents = Contents(again.store());
  const std::map<std::string, std::pair<int32_t, int32_t>> expected = {
      {"\x01low", {3, 0}}, {"apple", {0, 1}}, {binary, {1, 0}}, {"zebra", {2, 5}}};
  EXPECT_EQ(contents, expected);
  // A ham-side lookup still returns both counts of each token, so the spam count of the binary
  // token can be read.
  std::vector<TokenItem> asked = Items({{"zebra", 1}, {"nothing", 1}, {binary, 1}}, TrainingSide::kHam);
  std::vector<TokenCounts> counts(3);
  MessageTotals totals;
  ASSERT_TRUE(again.store().Lookup(asked, counts, &totals));
  EXPECT_TRUE(counts[0].found);
  EXPECT_EQ(counts[0].hamCount, 5);
  EXPECT_FALSE(counts[1].found);
  EXPECT_EQ(counts[2].spamCount, 1);
  EXPECT_EQ(totals.spamMessages, 1);
  EXPECT_EQ(totals.hamMessages, 1);

  // Taking back stops at zero and drops what it empties.
  const std::vector<TokenItem> back = Items({{"zebra", 9}, {"apple", 1}, {"unknown", 1}}, TrainingSide::kHam);
  EXPECT_TRUE(opened.store().Apply(Message(back, TrainingSide::kHam, CountChange::kSubtract)).changed);
  const auto after = Contents(again.store());
  EXPECT_EQ(after.count("apple"), 0u);
  EXPECT_EQ(after.count("unknown"), 0u);
  EXPECT_EQ(after.at("zebra"), (std::pair<int32_t, int32_t>{2, 0}));
  EXPECT_EQ(again.store().Totals().hamMessages, 0);
}

TEST(LmdbStoreTest, ACreateReplacesTheDictionaryOnlyWhenItCommits) {
  TempDir dir;
  const std::string path = "lmdb:" + dir.File("store");
  Opened old(path);
  ASSERT_TRUE(old.Open(OpenMode::kWrite).ok());
  const std::vector<TokenItem> first = Items({{"old", 4}}, TrainingSide::kSpam);
  old.store().Apply(Message(first, TrainingSide::kSpam));
  // The commit makes the old contents durable before the reader opens.
  old.store().Commit();
  TrainingSide side;
  // The learn records "digest", so the end of the test can show that a create drops the record.
  ASSERT_EQ(old.store().Learn(Message(first, TrainingSide::kSpam), LearnAction::kLearn, "digest"),
            LearnResult::kChanged);

  Opened reader(path);
  ASSERT_TRUE(reader.Open(OpenMode::kRead).ok());
  // The first pass closes without committing and the second commits, so the final contents come
  // from the second pass only.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    Opened create(path);
    ASSERT_TRUE(create.Open(OpenMode::kCreate).ok());
    // The new store counts as present before anything is committed.
    EXPECT_TRUE(create.store().Present());
    const std::vector<TokenItem> fresh = Items({{"new", 1}, {"newer", 2}}, TrainingSide::kHam);
    create.store().Apply(Message(fresh, TrainingSide::kHam));
    create.store().RecordTokenizer(1);
    // Figures counts the uncommitted tokens of the create: "new" and "newer".
    EXPECT_EQ(create.store().Figures().tokens, 2);
    // Nothing reaches the environment before the commit.
    EXPECT_EQ(Contents(reader.store()).count("new"), 0u);
    if (commit) {
      EXPECT_TRUE(create.store().Commit().ok());
    }
    // Closing without a commit throws away everything the create did; the reader still sees the
    // old dictionary.
    create.store().Close();
  }
  const auto contents = Contents(reader.store());
  // Only "new" and "newer" remain, and "old" is gone.
  EXPECT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents.at("newer"), (std::pair<int32_t, int32_t>{0, 2}));
  // The old spam total went with the replaced dictionary; the single ham Apply gives 1.
  EXPECT_EQ(reader.store().Totals().spamMessages, 0);
  EXPECT_EQ(reader.store().Totals().hamMessages, 1);
  EXPECT_EQ(reader.store().TrainedTokenizer(), 1);
  // The record of learned messages went with the old dictionary.
  EXPECT_EQ(reader.store().FindDigest("digest", &side), DigestAnswer::kNotLearned);
}

TEST(LmdbStoreTest, WritingGathersWholeMessagesIntoBatches) {
  TempDir dir;
  const std::string path = "lmdb:" + dir.File("store");
  Opened writer(path);
  ASSERT_TRUE(writer.Open(OpenMode::kWrite).ok());
  Opened reader(path);
  ASSERT_TRUE(reader.Open(OpenMode::kRead).ok());
  const std::vector<TokenItem> items = Items({{"token", 1}}, TrainingSide::kSpam);
  // One message short of a batch: nothing is written yet, and the in-memory Figures already counts
  // all of them.
  for (int i = 0; i < kBatchMessages - 1; ++i) writer.store().Apply(Message(items, TrainingSide::kSpam));
  EXPECT_EQ(writer.store().Figures().totals.spamMessages, kBatchMessages - 1);  // shown at once
  EXPECT_EQ(reader.store().Totals().spamMessages, 0);                           // written with the batch
  // The message that fills the batch writes it without an explicit Commit.
  writer.store().Apply(Message(items, TrainingSide::kSpam));
  EXPECT_EQ(reader.store().Totals().spamMessages, kBatchMessages);
  // One message past the batch stays pending until Commit.
  writer.store().Apply(Message(items, TrainingSide::kSpam));
  EXPECT_TRUE(writer.store().Commit().ok());
  EXPECT_EQ(reader.store().Totals().spamMessages, kBatchMessages + 1);
  // The spam count of the token adds one for each of the kBatchMessages + 1 messages.
  EXPECT_EQ(Contents(reader.store()).at("token").first, kBatchMessages + 1);
}

TEST(LmdbStoreTest, LearningFollowsTheDigestRecord) {
  TempDir dir;
  Opened opened("lmdb:" + dir.File("store"));
  ASSERT_TRUE(opened.Open(OpenMode::kWrite).ok());
  const std::vector<TokenItem> items = Items({{"alpha", 2}, {"beta", 1}}, TrainingSide::kSpam);
  // Each row is one Learn call on the same digest "d1", followed by the totals, alpha's counts and
  // the record expected afterwards.
  const struct {
    LearnAction action;
    TrainingSide side;
    LearnResult result;
    int32_t spamMessages, hamMessages, alphaSpam, alphaHam;  // alpha -1: no token left
    DigestAnswer recorded;
    TrainingSide recordedSide;
  } steps[] = {
      {LearnAction::kUnlearn, TrainingSide::kSpam, LearnResult::kUnchanged, 0, 0, -1, -1,
       DigestAnswer::kNotLearned, TrainingSide::kSpam},
      {LearnAction::kLearn, TrainingSide::kSpam, LearnResult::kChanged, 1, 0, 2, 0, DigestAnswer::kLearned,
       TrainingSide::kSpam},
      {LearnAction::kLearn, TrainingSide::kSpam, LearnResult::kUnchanged, 1, 0, 2, 0, DigestAnswer::kLearned,
       TrainingSide::kSpam},
      {LearnAction::kLearn, TrainingSide::kHam, LearnResult::kChanged, 0, 1, 0, 2, DigestAnswer::kLearned,
       TrainingSide::kHam},
      {LearnAction::kUnlearn, TrainingSide::kSpam, LearnResult::kUnchanged, 0, 1, 0, 2,
       DigestAnswer::kLearned, TrainingSide::kHam},
      {LearnAction::kUnlearn, TrainingSide::kHam, LearnResult::kChanged, 0, 0, -1, -1,
       DigestAnswer::kNotLearned, TrainingSide::kHam},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(&step - steps);
    // The items carry spam counts; changing side alone makes a ham learn put alpha's count of 2 on
    // the ham side, as row four expects.
    MessageCounts message = Message(items, TrainingSide::kSpam);
    message.side = step.side;
    // Trace: an unlearn before any learn does nothing; a learn of spam counts it; a repeat is
    // unchanged; a ham learn moves the message over; an unlearn on the wrong side is unchanged; an
    // unlearn of ham empties everything.
    EXPECT_EQ(opened.store().Learn(message, step.action, "d1"), step.result);
    EXPECT_EQ(opened.store().Figures().totals.spamMessages, step.spamMessages);
    EXPECT_EQ(opened.store().Figures().totals.hamMessages, step.hamMessages);
    const auto contents = Contents(opened.store());
    if (step.alphaSpam < 0) {
      EXPECT_TRUE(contents.empty());
    } else {
      EXPECT_EQ(contents.at("alpha"), (std::pair<int32_t, int32_t>{step.alphaSpam, step.alphaHam}));
    }
    // The reported side is only compared when the digest is recorded as learned.
    TrainingSide side = TrainingSide::kSpam;
    EXPECT_EQ(opened.store().FindDigest("d1", &side), step.recorded);
    if (step.recorded == DigestAnswer::kLearned) {
      EXPECT_EQ(side, step.recordedSide);
    }
  }
}

TEST(LmdbStoreTest, AFullMapGrowsAndTheUnitRunsAgain) {
  TempDir dir;
  // The scoped 64 KiB map is far too small for 3000 tokens, so the apply has to grow the map and
  // run the unit again.
  ScopedLmdbMapSize small(64 * 1024);
  Opened opened("lmdb:" + dir.File("store"));
  ASSERT_TRUE(opened.Open(OpenMode::kWrite).ok());
  std::vector<std::pair<std::string, int32_t>> tokens;
  for (uint32_t i = 0; i < 3000; ++i) tokens.emplace_back(testing::ScrambledToken(i), 1);
  const std::vector<TokenItem> items = Items(tokens, TrainingSide::kSpam);
  // The status is still kDone although the map filled up partway through.
  EXPECT_EQ(opened.store().Apply(Message(items, TrainingSide::kHam, CountChange::kAdd)).status,
            StoreStatus::kDone);
  ASSERT_TRUE(opened.store().Commit().ok());
  EXPECT_EQ(Contents(opened.store()).size(), 3000u);
  // A data file larger than 64 KiB shows that the map really grew.
  EXPECT_GT(testing::ReadFile(dir.File("store/data.mdb")).size(), 64u * 1024);
}

TEST(LmdbStoreTest, ACompactionMovesEveryHolderToTheNewCopy) {
  TempDir dir;
  const std::string path = "lmdb:" + dir.File("store");
  Opened holder(path);
  ASSERT_TRUE(holder.Open(OpenMode::kWrite).ok());
  std::vector<std::pair<std::string, int32_t>> tokens;
  for (uint32_t i = 0; i < 2000; ++i) tokens.emplace_back(testing::ScrambledToken(i), 1);
  const std::vector<TokenItem> many = Items(tokens, TrainingSide::kSpam);
  holder.store().Apply(Message(many, TrainingSide::kSpam));
  holder.store().Commit();
  // Subtracting all 2000 tokens drops them and leaves free pages, so the compaction has something
  // to shrink.
  holder.store().Apply(Message(many, TrainingSide::kSpam, CountChange::kSubtract));
  const std::vector<TokenItem> kept = Items({{"kept", 1}}, TrainingSide::kSpam);
  holder.store().Apply(Message(kept, TrainingSide::kSpam));
  holder.store().Commit();

  uint64_t before = 0;
  uint64_t after = 0;
  std::string reason;
  // A return of 0 means success; before and after receive the sizes, and reason explains a
  // failure.
  ASSERT_EQ(CompactLmdbDictionary(path.c_str(), &before, &after, &reason), 0) << reason;
  EXPECT_LT(after, before);
  // Nothing but the environment is left in or beside the folder.
  EXPECT_EQ(testing::FolderNames(dir.path()), (std::vector<std::string>{"store"}));

  // The holder opened the old copy: its next unit finds it retired and goes
  // to the new one, where a fresh reader sees it.
  const std::vector<TokenItem> later = Items({{"later", 1}}, TrainingSide::kHam);
  // The holder still has the old copy open; the apply moves it to the new copy, as the fresh
  // reader below shows.
  EXPECT_EQ(holder.store().Apply(Message(later, TrainingSide::kHam)).status, StoreStatus::kDone);
  holder.store().Commit();
  holder.store().Close();
  Opened fresh(path);
  ASSERT_TRUE(fresh.Open(OpenMode::kRead).ok());
  const auto contents = Contents(fresh.store());
  // Two tokens remain: "kept" and "later". Spam messages: 2000-token add +1, subtract -1, "kept"
  // +1 = 1; ham: "later" = 1.
  EXPECT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents.count("later"), 1u);
  EXPECT_EQ(fresh.store().Totals().spamMessages, 1);
  EXPECT_EQ(fresh.store().Totals().hamMessages, 1);
}

// A store named through a link is the store the link names: one handle in
// a process whichever name opens it, and a compaction through the link
// swaps the copy in where the folder lies, leaving the link a link.
TEST(LmdbStoreTest, AStoreNamedThroughALinkIsTheStoreItNames) {
  TempDir dir;
  const std::string real = "lmdb:" + dir.File("store");
  const std::string linked = "lmdb:" + dir.File("link");
  ASSERT_EQ(::mkdir(dir.File("store").c_str(), 0755), 0);
  // The link points at the real folder, so both lmdb: paths name the same environment.
  ASSERT_EQ(::symlink(dir.File("store").c_str(), dir.File("link").c_str()), 0);
  Opened writer(linked);
  ASSERT_TRUE(writer.Open(OpenMode::kWrite).ok());
  const std::vector<TokenItem> first = Items({{"first", 2}}, TrainingSide::kSpam);
  ASSERT_EQ(writer.store().Apply(Message(first, TrainingSide::kSpam)).status, StoreStatus::kDone);
  ASSERT_TRUE(writer.store().Commit().ok());
  Opened reader(real);
  ASSERT_TRUE(reader.Open(OpenMode::kRead).ok());
  // A reader opened through the real name sees a write made through the link.
  EXPECT_EQ(Contents(reader.store()).count("first"), 1u);

  uint64_t before = 0;
  uint64_t after = 0;
  std::string reason;
  ASSERT_EQ(CompactLmdbDictionary(linked.c_str(), &before, &after, &reason), 0) << reason;
  // lstat looks at the link itself rather than its target, so S_ISLNK shows the compaction left it
  // as a link.
  struct stat link {};
  ASSERT_EQ(::lstat(dir.File("link").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  // Only the link and the folder remain, with no leftover copy beside them.
  EXPECT_EQ(testing::FolderNames(dir.path()), (std::vector<std::string>{"link", "store"}));
  // Both holders move to the new copy at their next unit, whatever name they opened.
  const std::vector<TokenItem> second = Items({{"second", 1}}, TrainingSide::kHam);
  ASSERT_EQ(writer.store().Apply(Message(second, TrainingSide::kHam)).status, StoreStatus::kDone);
  ASSERT_TRUE(writer.store().Commit().ok());
  // The reader opened by the real name sees "second", written through the link after the
  // compaction: two tokens.
  EXPECT_EQ(Contents(reader.store()).size(), 2u);
  writer.store().Close();
  reader.store().Close();
  // Fresh opens by either name find both tokens.
  for (const std::string& path : {real, linked}) {
    Opened fresh(path);
    ASSERT_TRUE(fresh.Open(OpenMode::kRead).ok());
    EXPECT_EQ(Contents(fresh.store()).size(), 2u) << path;
  }
}

// Reader slots in use, as another process sees them (a second handle in
// this process would drop its locks when closed).
int ReaderSlotsInUse(const std::string& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    MDB_env* env = nullptr;
    if (mdb_env_create(&env) != 0 || mdb_env_set_maxdbs(env, 4) != 0 ||
        mdb_env_open(env, folder.c_str(), MDB_RDONLY, 0644) != 0)
      ::_exit(255);
    int lines = 0;
    mdb_reader_list(
        env,
        [](const char* text, void* count) {
          // Lines starting with '(' and lines containing "pid" are skipped, so what is counted is
          // one line per reader slot.
          if (text[0] != '(' && std::strstr(text, "pid") == nullptr) ++*static_cast<int*>(count);
          return 0;
        },
        &lines);
    ::_exit(lines);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child passes the count back as its exit code; -1 means it did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A reader killed inside a read transaction leaves its slot taken; the next
// open of the store clears it, so writers can reuse the pages it pinned.
TEST(LmdbStoreTest, TheSlotsOfKilledReadersAreClearedAtTheNextOpen) {
  TempDir dir;
  const std::string folder = dir.File("store");
  const std::string path = "lmdb:" + folder;
  {
    // The scope closes this handle before the holder opens.
    Opened made(path);
    ASSERT_TRUE(made.Open(OpenMode::kWrite).ok());
    const std::vector<TokenItem> some = Items({{"some", 1}}, TrainingSide::kSpam);
    ASSERT_EQ(made.store().Apply(Message(some, TrainingSide::kSpam)).status, StoreStatus::kDone);
    ASSERT_TRUE(made.store().Commit().ok());
  }
  // Held open throughout, as a milter would: the lock file is never set up
  // afresh by a later open, which would clear the table on its own.
  Opened holder(path);
  ASSERT_TRUE(holder.Open(OpenMode::kRead).ok());
  for (int i = 0; i < 3; ++i) {
    const pid_t reader = ::fork();
    if (reader == 0) {
      MDB_env* env = nullptr;
      MDB_txn* txn = nullptr;
      // The child opens a read transaction and then kills itself with SIGKILL, so its slot is
      // never released; it reaches _exit(1) only if setup failed, which the WIFSIGNALED check
      // below catches.
      if (mdb_env_create(&env) == 0 && mdb_env_set_maxdbs(env, 4) == 0 &&
          mdb_env_open(env, folder.c_str(), MDB_RDONLY, 0644) == 0 &&
          mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) == 0)
        ::raise(SIGKILL);
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  // Each of the three killed readers still holds a slot.
  EXPECT_EQ(ReaderSlotsInUse(folder), 3);
  testing::WriteFile(dir.File("m.eml"), "Subject: hello\n\nsome words\n");
  // Scoring a message with -s runs the program's own open of the store, which clears the stale
  // slots.
  const testing::ProgramRun scored = testing::RunRurizuvod({"-s", path, dir.File("m.eml")});
  EXPECT_NE(scored.out.find("<SP>"), std::string::npos) << scored.out;
  // After that run no slot is taken, even with the holder's read open still in place.
  EXPECT_EQ(ReaderSlotsInUse(folder), 0);
}

}  // namespace
}  // namespace rurizuvod

// The filter-host entry points: dictionary life, scoring with flags and the
// header, queued and automatic training, the queue's interval, and many
// threads at once.
#include "filterhost/filter_entry_points.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/filter_settings.h"
#include "config/registry_read.h"
#include "config/registry_write.h"
#include "dictionary/filter_host_context.h"
#include "filterhost/training_queue.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::MakeFolder;
using testing::ReadFile;
using testing::ScopedRegistry;
using testing::TempDir;
using testing::WriteFile;

// The header's second and third fields are the spam and ham totals, as later tests show: one ham
// trained turns "Token\t10\t10" into "Token\t10\t11". Here viagra is seen only in spam and meeting
// only in ham.
const char* kDictionaryText =
    "Token\t10\t10\n"
    "viagra\t9\t0\n"
    "meeting\t0\t9\n";

const char* kSpamMessage = "Subject: viagra\r\n\r\nviagra viagra now\r\n";
const char* kHamMessage = "Subject: meeting\r\n\r\nthe meeting is at ten\r\n";

std::string RegistryWith(const std::string& values) {
  return "REGEDIT4\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]"
         "\r\n" +
         values;
}

// Builds one <tag>value</tag> field of the command text that FilterLoad and FilterCommand parse.
std::string Field(const std::string& tag, const std::string& value) {
  return "<" + tag + ">" + value + "</" + tag + ">";
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The search resumes one byte past each hit, so overlapping matches count: "aa" occurs 3 times
  // in "aaaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Runs body on `threads` threads that start together, and waits for them.
template <typename Body>
void OnThreadsAtOnce(int threads, Body body) {
  // Every thread blocks on the latch until all have arrived, so the bodies start together and
  // overlap.
  std::latch start(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value so each thread keeps its own index; everything else is captured by
    // reference, and the join below keeps it alive.
    running.emplace_back([&, t] {
      start.arrive_and_wait();
      body(t);
    });
  }
  for (auto& thread : running) thread.join();
}

int32_t StoredDword(const char* name) {
  // -99 survives when the value cannot be read, telling that apart from a real 0.
  int32_t value = -99;
  ReadRegistryDword(kFilterKey, name, &value);
  return value;
}

// The console is captured for the fixture's whole life, so tests read what was printed through
// console.Take().
class FilterHost : public ::testing::Test {
 protected:
  void SetUp() override {
    dictionaryPath = dir.File("dict.tab");
    WriteFile(dictionaryPath, kDictionaryText);
    spamPath = dir.File("spam.msg");
    hamPath = dir.File("ham.msg");
    WriteFile(spamPath, kSpamMessage);
    WriteFile(hamPath, kHamMessage);
  }

  void Load() {
    char result[1024];
    int32_t length = 0;
    FilterLoad(Field("FILENAME", dictionaryPath).c_str(), 0, result, &length);
  }

  // Runs one command text; gives the result buffer's text.
  std::string Command(const std::string& command, int32_t* length = nullptr) {
    char result[1024] = "";
    // The -1 is left in place if FilterCommand never writes a length.
    int32_t resultLength = -1;
    FilterCommand(command.c_str(), 0, result, &resultLength);
    if (length != nullptr) *length = resultLength;
    // Returns the buffer up to its first NUL.
    return result;
  }

  std::string Score(const std::string& path, int32_t* length = nullptr) {
    return Command(Field("FILENAME", path), length);
  }

  TempDir dir;
  ScopedRegistry registry;
  ConsoleCapture console;
  std::string dictionaryPath, spamPath, hamPath;
};

TEST_F(FilterHost, ScoresIntoTheResultWithItsLength) {
  Load();
  int32_t length = 0;
  std::string spam = Score(spamPath, &length);
  EXPECT_EQ(spam,
            "<RESULT><WC>3</WC><WF>3</WF><SV>0.000000</SV><CV>0.000000</CV><SP>99.000000</SP></RESULT>");
  // The reported length is the text's length, without the NUL.
  EXPECT_EQ(length, static_cast<int32_t>(spam.size()));
  EXPECT_EQ(Score(dir.File("missing.msg"), &length), "<RESULT>FAIL</RESULT>");
  // 21 is the length of "<RESULT>FAIL</RESULT>".
  EXPECT_EQ(length, 21);
  // Counters were published at load.
  int32_t spamTotal = 0;
  ReadRegistryDword(kCountersKey, "Bayesian Dictionary Current Spam", &spamTotal);
  EXPECT_EQ(spamTotal, 10);
}

TEST_F(FilterHost, TrainingActionsQueueByBaseNameAndLeaveTheResultAlone) {
  Load();
  struct Queued {
    const char* action;
    const char* path;
  };
  // The queue key is the base name plus "_HAM" or "_SPAM", with the action matched regardless of
  // case. A second command with the same key keeps the first path, which is why a.msg_HAM keeps
  // C:\q\a.msg.
  const Queued commands[] = {
      {"train-ham", "C:\\q\\a.msg"},                           // lower case still trains
      {"TRAIN-HAM", "D:\\r\\a.msg"},                           // same key: nothing new
      {"TRAIN-SPAM", "/q/a.msg"},     {"TRAIN-HAM", "a.msg"},  // bare name: the key is "_HAM"
      {"TRAIN-SPAM", "/spool/B.msg"},
  };
  for (const Queued& q : commands) {
    // The result and length are preset to show that a training action leaves both untouched.
    char result[1024] = "keep";
    int32_t length = 77;
    std::string command = Field("FILENAME", q.path) + Field("ACTION", q.action);
    FilterCommand(command.c_str(), 0, result, &length);
    EXPECT_STREQ(result, "keep");
    EXPECT_EQ(length, 77);
  }
  // Entries come out in key order, and ASCII puts 'B' (66) before '_' (95) before 'a' (97).
  std::vector<std::pair<std::string, std::string>> queued(ProcessTrainingQueue().entries.begin(),
                                                          ProcessTrainingQueue().entries.end());
  EXPECT_EQ(queued, (std::vector<std::pair<std::string, std::string>>{
                        {"B.msg_SPAM", "/spool/B.msg"},
                        {"_HAM", "a.msg"},
                        {"a.msg_HAM", "C:\\q\\a.msg"},
                        {"a.msg_SPAM", "/q/a.msg"},
                    }));
}

TEST_F(FilterHost, ReloadFlagIsServicedOnlyWhenExactlyOne) {
  Load();
  // The file changes on disk; only a serviced reload sees it.
  WriteFile(dictionaryPath, "Token\t10\t10\nviagra\t0\t9\n");
  // A value of 2 is not serviced: the old dictionary stays (SP 99) and the flag stays 2.
  registry.Write(RegistryWith("\"Bayesian-Reload\"=dword:00000002\r\n"));
  EXPECT_NE(Score(spamPath).find("<SP>99.000000</SP>"), std::string::npos);
  EXPECT_EQ(StoredDword("Bayesian-Reload"), 2);

  registry.Write(RegistryWith("\"Bayesian-Reload\"=dword:00000001\r\n"));
  // A value of 1 reloads the changed file, so viagra becomes hammy (SP 1) and the flag is lowered
  // to 0.
  EXPECT_NE(Score(spamPath).find("<SP>1.000000</SP>"), std::string::npos);
  EXPECT_EQ(StoredDword("Bayesian-Reload"), 0);
  EXPECT_EQ(DictionaryLoaded(), 1);
}

// The flag is checked cheaply at every message, from what the thread last
// read; however it is raised, the next message still services it, and one
// after that does not reload again.
TEST_F(FilterHost, EveryRaisedReloadFlagIsServicedByTheNextMessage) {
  Load();
  const struct {
    const char* raisedBy;
    std::function<void()> raise;
  } raises[] = {
      {"a rewrite of the store",
       [&] { registry.Write(RegistryWith("\"Bayesian-Reload\"=dword:00000001\r\n")); }},
      {"this thread", [] { SetRegistryDword(kFilterKey, "Bayesian-Reload", 1); }},
      {"another thread",
       [] { std::thread([] { SetRegistryDword(kFilterKey, "Bayesian-Reload", 1); }).join(); }},
      {"this thread again", [] { RequestReload(); }},
  };
  // Tracks which content is on disk, and so which SP a serviced reload must give.
  bool viagraIsHam = false;
  for (const auto& r : raises) {
    SCOPED_TRACE(r.raisedBy);
    EXPECT_NE(Score(spamPath).find(viagraIsHam ? "<SP>1.000000</SP>" : "<SP>99.000000</SP>"),
              std::string::npos);
    // The file changes on disk; only a serviced reload sees it.
    viagraIsHam = !viagraIsHam;
    // The file alternates between the two contents each round, so every serviced reload shows up
    // in the SP.
    WriteFile(dictionaryPath, viagraIsHam ? "Token\t10\t10\nviagra\t0\t9\n" : kDictionaryText);
    r.raise();
    console.Take();
    EXPECT_NE(Score(spamPath).find(viagraIsHam ? "<SP>1.000000</SP>" : "<SP>99.000000</SP>"),
              std::string::npos);
    EXPECT_EQ(StoredDword("Bayesian-Reload"), 0);
    // A second score after the serviced one must not reload, so exactly one "Dictionary Loaded."
    // is seen across both scores.
    Score(spamPath);
    EXPECT_EQ(Occurrences(console.Take(), "Dictionary Loaded."), 1u);
  }
}

TEST_F(FilterHost, ReloadWorksOnTheDictionaryItScoresAgainst) {
  auto own = std::make_unique<TokenDictionary>();
  // The own dictionary is cleared and given the path but not loaded. The raised flag makes
  // FilterScore load into it, while the global dictionary stays unloaded.
  ClearDictionary(*own);
  StoreDictionaryPath(*own, dictionaryPath.c_str());
  registry.Write(RegistryWith("\"Bayesian-Reload\"=dword:00000001\r\n"));
  char result[1024] = "";
  int32_t length = 0;
  FilterScore(*own, Field("FILENAME", spamPath).c_str(), result, &length);
  EXPECT_NE(std::string(result).find("<SP>99.000000</SP>"), std::string::npos);
  EXPECT_EQ(own->rowsUsed, 2);
  EXPECT_EQ(own->loaded, 1);
  EXPECT_EQ(Dictionary().rowsUsed, 0);
  EXPECT_EQ(DictionaryLoaded(), 0);
}

TEST_F(FilterHost, StampsTheHeaderOnlyWhenTheHostAsks) {
  Load();
  Score(hamPath);
  EXPECT_EQ(ReadFile(hamPath), kHamMessage);
  // stampHeader is shared host state, so it is reset after use. The header line carries the SP and
  // is inserted before the blank line.
  HostContext().stampHeader = 1;
  Score(hamPath);
  EXPECT_EQ(ReadFile(hamPath),
            "Subject: meeting\r\nX-QV-Bayesian: 1.000000\r\n\r\nthe meeting is at ten\r\n");
  HostContext().stampHeader = 0;
}

TEST_F(FilterHost, TrainingModeZeroNeitherTrainsNorSaves) {
  std::string envelope = dir.File("a.env");
  // The sender is on the good list and authenticated, but no training mode is set in the registry,
  // so neither training nor the save flag is serviced.
  WriteFile(envelope, "Sender=boss@example.com\nAuthenticationStatus=1\n");
  registry.Write(
      RegistryWith("\"Bayesian-Save\"=dword:00000001\r\n"
                   "\"Good Mail Addresses\"=\"boss@example.com\"\r\n"));
  Load();
  Command(Field("FILENAME", hamPath) + Field("CMDFILE", envelope));
  EXPECT_EQ(Dictionary().hamMessages, 10);
  EXPECT_EQ(StoredDword("Bayesian-Save"), 1);
  EXPECT_EQ(console.Take().find("Training:"), std::string::npos);
}

TEST_F(FilterHost, TrainingModeOneTrainsFromTheListsAndServicesTheSaveFlag) {
  std::string envelope = dir.File("a.env");
  WriteFile(envelope, "Sender=boss@example.com\nAuthenticationStatus=1\nRecipients=trap@example.com\n");
  registry.Write(
      RegistryWith("\"Bayesian Training Mode\"=dword:00000001\r\n"
                   "\"Bayesian-Save\"=dword:00000001\r\n"
                   "\"Good Mail Addresses\"=\"x@y.z,boss@example.com\"\r\n"
                   "\"Known Spammer Addresses\"=\"*@example.com\"\r\n"));
  Load();
  Command(Field("FILENAME", hamPath) + Field("CMDFILE", envelope));
  // Matched by both lists: trained as ham only.
  EXPECT_EQ(Dictionary().hamMessages, 11);
  EXPECT_EQ(Dictionary().spamMessages, 10);
  EXPECT_NE(console.Take().find("Training: Adding White\n"), std::string::npos);
  EXPECT_EQ(StoredDword("Bayesian-Save"), 0);
  // The serviced save rewrote the file with CRLF line ends and the new ham total.
  EXPECT_NE(ReadFile(dictionaryPath).find("Token\t10\t11\r\n"), std::string::npos);
  int32_t hamTotal = 0;
  ReadRegistryDword(kCountersKey, "Bayesian Dictionary Current Ham", &hamTotal);
  EXPECT_EQ(hamTotal, 11);
}

TEST_F(FilterHost, QueueWaitsForTheUpdateInterval) {
  // A one-second interval, so queued training waits at least that long after the load.
  registry.Write(RegistryWith("\"Auto Train Update Interval\"=dword:00000001\r\n"));
  Load();
  Command(Field("FILENAME", spamPath) + Field("ACTION", "TRAIN-SPAM"));
  EXPECT_EQ(Dictionary().spamMessages, 10);  // at most one second since the load
  // 2.2 seconds is well past the interval, so the next command applies the queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  Score(hamPath);
  EXPECT_EQ(Dictionary().spamMessages, 11);
  EXPECT_TRUE(ProcessTrainingQueue().entries.empty());
  EXPECT_NE(console.Take().find("Training: Adding Black\n"), std::string::npos);
}

TEST_F(FilterHost, CommandBeforeAnyLoadAppliesTheQueueAtOnce) {
  // With no dictionary loaded, the queue is applied at once to the empty dictionary.
  QueueTraining(ProcessTrainingQueue(), "ham.msg_HAM", hamPath.c_str());
  EXPECT_NE(Score(hamPath).find("<SP>40.000000</SP>"), std::string::npos);  // nothing loaded
  EXPECT_TRUE(ProcessTrainingQueue().entries.empty());
  EXPECT_EQ(Dictionary().hamMessages, 1);
}

TEST_F(FilterHost, OverlongFieldsAreRefusedNotCut) {
  Load();
  // A 2000-character file name exceeds what a field may hold. It is refused rather than cut, since
  // a cut name could point at another file.
  std::string command = Field("FILENAME", std::string(2000, 'x'));
  char result[1024];
  int32_t length = 0;
  FilterCommand(command.c_str(), 0, result, &length);
  EXPECT_STREQ(result, "<RESULT>FAIL</RESULT>");
  EXPECT_NE(console.Take().find("Command field <FILENAME> refused"), std::string::npos);
  // Unterminated and missing tags read as empty fields.
  FilterCommand("<FILENAME>no close", 0, result, &length);
  EXPECT_STREQ(result, "<RESULT>FAIL</RESULT>");
  FilterCommand(nullptr, 0, result, &length);
  EXPECT_STREQ(result, "<RESULT>FAIL</RESULT>");
  FilterCommand(Field("FILENAME", spamPath).c_str(), 0, nullptr, nullptr);  // no buffers: no crash
}

// One raised flag, eight threads scoring at once: one reload, and the flag
// lowered.
TEST_F(FilterHost, OneReloadRequestReloadsOnce) {
  Load();
  registry.Write(RegistryWith("\"Bayesian-Reload\"=dword:00000001\r\n"));
  console.Take();
  // Each thread alternates the spam and ham messages over three scores, 24 scores in all, against
  // a single raised flag.
  OnThreadsAtOnce(8, [&](int t) {
    for (int i = 0; i < 3; ++i) Score((t + i) % 2 == 0 ? spamPath : hamPath);
  });
  EXPECT_EQ(Occurrences(console.Take(), "Dictionary Loaded."), 1u);
  EXPECT_EQ(StoredDword("Bayesian-Reload"), 0);
  EXPECT_EQ(DictionaryLoaded(), 1);
}

// Someone holds the registry store's lock: the thread that reloads waits to
// publish its counters and lower the flag, but not while holding the
// dictionary, so another thread's scoring goes on.
TEST_F(FilterHost, ScoringGoesOnWhileTheRegistryStoreIsLocked) {
  Load();
  registry.Write(RegistryWith("\"Bayesian-Reload\"=dword:00000001\r\n"));
  console.Take();
  // Taking an exclusive flock on the registry store's lock file stalls any registry write until it
  // is released. O_CLOEXEC keeps the lock from passing to children.
  int storeLock = ::open((registry.path() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(storeLock, 0);
  ASSERT_EQ(::flock(storeLock, LOCK_EX), 0);

  std::thread reloading([&] { Score(spamPath); });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string seen;
  // The console is polled every 5 ms until the reload is printed, giving up after 30 seconds.
  while (seen.find("Dictionary Loaded.") == std::string::npos && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    seen += console.Take();
  }
  // The reloading thread is now waiting on the registry lock; this score must still finish before
  // the lock is released.
  auto other = std::async(std::launch::async, [&] { return Score(hamPath); });
  const bool scoredMeanwhile = other.wait_until(giveUp) == std::future_status::ready;

  ::flock(storeLock, LOCK_UN);
  ::close(storeLock);
  reloading.join();
  EXPECT_NE(seen.find("Dictionary Loaded."), std::string::npos);
  EXPECT_TRUE(scoredMeanwhile);
  // The reload read the same file, so the ham message still scores 1.
  EXPECT_NE(other.get().find("<SP>1.000000</SP>"), std::string::npos);
  EXPECT_EQ(StoredDword("Bayesian-Reload"), 0);
}

// Eight threads score and stamp one large message at once: it stays whole,
// with exactly one header line, and no copy is left beside it.
TEST_F(FilterHost, ThreadsStampingOneMessageKeepItWhole) {
  Load();
  std::string body;
  // Long lines of one long word: cheap to score, so the threads' stampings
  // overlap.
  for (int line = 0; body.size() < 5u * 1024 * 1024; ++line) {
    body += "meeting " + std::string(1000, 'a' + line % 26) + "\r\n";
  }
  const std::string path = dir.File("large.msg");
  WriteFile(path, "Subject: meeting\r\n\r\n" + body);
  HostContext().stampHeader = 1;
  OnThreadsAtOnce(8, [&](int) {
    for (int round = 0; round < 3; ++round) Score(path);
  });
  HostContext().stampHeader = 0;

  const std::string after = ReadFile(path);
  const std::string head = "Subject: meeting\r\nX-QV-Bayesian: ";
  EXPECT_EQ(after.compare(0, head.size(), head), 0);
  const std::size_t blank = after.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos);
  // The whole body must follow the single blank line unchanged.
  EXPECT_TRUE(after.compare(blank + 4, std::string::npos, body) == 0)
      << "body lost: " << after.size() << " bytes";
  EXPECT_EQ(Occurrences(after, "X-QV-Bayesian"), 1u);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    // Any entry whose name starts with '_' counts as a leftover copy.
    EXPECT_NE(entry.path().filename().string()[0], '_') << entry.path();
  }
}

// A spool entry that is a link: scoring stamps the file it names, and the
// link stays a link.
TEST_F(FilterHost, StampingALinkedMessageKeepsTheLink) {
  Load();
  MakeFolder(dir.File("spool"));
  const std::string link = dir.File("spool/ham.msg");
  // The spool entry is a symbolic link to the ham message.
  ASSERT_EQ(::symlink(hamPath.c_str(), link.c_str()), 0);
  HostContext().stampHeader = 1;
  EXPECT_NE(Score(link).find("<SP>1.000000</SP>"), std::string::npos);
  HostContext().stampHeader = 0;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(hamPath),
            "Subject: meeting\r\nX-QV-Bayesian: 1.000000\r\n\r\nthe meeting is at ten\r\n");
}

// A folder of varied messages over a larger dictionary: eight threads that
// score it at once, each from another starting point, give every message the
// result one thread gives it.
TEST_F(FilterHost, EightThreadsScoreAFolderAsOneThreadDoes) {
  // The fixed seed makes the words, counts and messages the same on every run; (seed >> 8) % below
  // drops the generator's low bits.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  std::vector<std::string> words;
  std::string dictionary = "Token\t400\t400\n";
  for (int i = 0; i < 300; ++i) {
    // 919 and 1000 share no factor, so i * 7919 % 1000 differs for every i below 300 and the words
    // are distinct. For example, i = 1 gives "word919x".
    words.push_back("word" + std::to_string(i * 7919 % 1000) + std::string(i % 5, 'x'));
    dictionary += words.back() + "\t" + std::to_string(next(40)) + "\t" + std::to_string(next(40)) + "\n";
  }
  WriteFile(dictionaryPath, dictionary);
  std::vector<std::string> paths;
  for (int m = 0; m < 48; ++m) {
    std::string text = "Subject: " + words[next(300)] + "\r\n\r\n";
    // Each message holds 5 to 124 words, with a line end after every ninth word.
    const uint32_t length = 5 + next(120);
    for (uint32_t w = 0; w < length; ++w) text += words[next(300)] + (w % 9 == 8 ? "\r\n" : " ");
    paths.push_back(dir.File("m" + std::to_string(m) + ".msg"));
    WriteFile(paths.back(), text);
  }
  Load();
  std::vector<std::string> expected;
  for (const auto& path : paths) expected.push_back(Score(path));
  // More than ten distinct results show that the messages really score differently.
  EXPECT_GT(std::set<std::string>(expected.begin(), expected.end()).size(), 10u);

  constexpr int kThreads = 8;
  std::atomic<int> mismatches{0};
  OnThreadsAtOnce(kThreads, [&](int t) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // Thread t starts at message 6t, so the eight threads start at 0, 6, ..., 42, and each one
      // still visits all 48 messages.
      const std::size_t m = (i + static_cast<std::size_t>(t) * 6) % paths.size();
      char result[1024] = "";
      int32_t length = 0;
      FilterCommand(Field("FILENAME", paths[m]).c_str(), 0, result, &length);
      if (expected[m] != result) ++mismatches;
    }
  });
  EXPECT_EQ(mismatches.load(), 0);
}

// Many host threads at once: scoring, queued and automatic training, the
// reload flag raised meanwhile. Run under ThreadSanitizer in CI.
TEST_F(FilterHost, ManyThreadsScoreTrainAndReloadTogether) {
  std::string envelope = dir.File("a.env");
  WriteFile(envelope, "Sender=boss@example.com\nAuthenticationStatus=1\nRecipients=trap@example.com\n");
  registry.Write(
      RegistryWith("\"Bayesian Training Mode\"=dword:00000001\r\n"
                   "\"Auto Train Update Interval\"=dword:00000000\r\n"
                   "\"Good Mail Addresses\"=\"boss@example.com\"\r\n"
                   "\"Known Spammer Addresses\"=\"trap@example.com\"\r\n"));
  Load();
  constexpr int kThreads = 8;
  constexpr int kRounds = 60;
  std::atomic<int> badResults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        char result[1024] = "";
        int32_t length = 0;
        std::string command;
        // The threads rotate through plain scoring, scoring with an envelope that triggers
        // automatic training, queued ham and queued spam.
        switch ((t + i) % 4) {
          case 0:
            command = Field("FILENAME", spamPath);
            break;
          case 1:
            command = Field("FILENAME", hamPath) + Field("CMDFILE", envelope);
            break;
          case 2:
            command = Field("FILENAME", hamPath) + Field("ACTION", "TRAIN-HAM");
            break;
          default:
            command = Field("FILENAME", spamPath) + Field("ACTION", "TRAIN-SPAM");
            break;
        }
        FilterCommand(command.c_str(), 0, result, &length);
        // Only the two scoring kinds must give a result record; training actions leave the buffer
        // empty.
        if ((t + i) % 4 < 2 && std::strncmp(result, "<RESULT><WC>", 12) != 0) ++badResults;
      }
    });
  }
  // A ninth thread raises the reload flag ten times, 5 ms apart, while the others run.
  threads.emplace_back([&] {
    for (int i = 0; i < 10; ++i) {
      SetRegistryDword(kFilterKey, "Bayesian-Reload", 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(badResults.load(), 0);
  EXPECT_EQ(DictionaryLoaded(), 1);
  char result[1024];
  int32_t length = 0;
  // Unloading drops the dictionary, so DictionaryLoaded falls to 0.
  FilterUnload("", 0, result, &length);
  EXPECT_EQ(DictionaryLoaded(), 0);
}

}  // namespace
}  // namespace rurizuvod

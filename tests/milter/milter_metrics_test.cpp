// The milter's counts: verdicts by SP, the exposition text a collector
// parses, the summary line, counting from many threads, and the metrics file
// replaced whole.
#include "milter/milter_metrics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "milter/metrics_file.h"
#include "support/test_support.h"

namespace rurizuvod::milter {
namespace {

using std::chrono::microseconds;
using testing::FileExists;
using testing::MakeFolder;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// SP of 99 and above is spam, 45 up to below 99 is unsure, and below 45 is ham. The 98.999999 and
// 44.999999 cases show that each bound belongs to the higher verdict.
TEST(MilterMetrics, TaggedMessagesAreSpamUnsureOrHamByTheirScore) {
  struct Case {
    double sp;
    MessageVerdict verdict;
  } const cases[] = {
      {100.0, MessageVerdict::kSpam},  {99.0, MessageVerdict::kSpam},   {98.999999, MessageVerdict::kUnsure},
      {50.0, MessageVerdict::kUnsure}, {45.0, MessageVerdict::kUnsure}, {44.999999, MessageVerdict::kHam},
      {0.0, MessageVerdict::kHam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sp);
    EXPECT_EQ(VerdictOfScore(c.sp), c.verdict);
  }
}

// A known mix: one of each verdict, two tagged spam, one store failure, a
// taken and a failed reload.
void CountKnownMix(MilterMetrics& metrics) {
  // Verdicts are counted as given, not derived from SP, so the 99.95 message counts as rejected
  // rather than spam.
  const struct {
    MessageVerdict verdict;
    long micros;
    double sp;  // < 0: not scored
  } messages[] = {
      {MessageVerdict::kSpam, 800, 99.5},        {MessageVerdict::kSpam, 1000, 100.0},
      {MessageVerdict::kUnsure, 3000, 60.0},     {MessageVerdict::kHam, 2000, 0.5},
      {MessageVerdict::kRejected, 30000, 99.95}, {MessageVerdict::kUntagged, 12000000, -1},
      {MessageVerdict::kDeferred, 100, -1},
  };
  for (const auto& message : messages) {
    metrics.CountMessage(message.verdict);
    metrics.ObserveLatency(microseconds(message.micros));
    // Only messages with an SP feed the score histogram, five of the seven.
    if (message.sp >= 0) metrics.ObserveScore(message.sp);
  }
  metrics.CountStoreFailure();
  // A LOADED report counts as a taken reload and a KEPT one as failed.
  FilterLoadReport taken{};
  taken.outcome = FILTER_LOAD_LOADED;
  taken.tokens = 10;
  metrics.CountReload(taken);
  FilterLoadReport kept{};
  kept.outcome = FILTER_LOAD_KEPT;
  metrics.CountReload(kept);
}

// The exposition without its start-time sample, which changes from run to run.
std::string WithoutStartTime(const std::string& text) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    // rfind at 0 tests for the prefix; the trailing space limits the match to the bare sample
    // line, whose value follows the name.
    if (line.rfind("rurizuvod_milter_start_time_seconds ", 0) == 0) continue;
    kept += line + "\n";
  }
  return kept;
}

TEST(MilterMetrics, ExpositionOfAKnownMix) {
  MilterMetrics metrics;
  CountKnownMix(metrics);
  // Latencies of 100 µs, 800 µs and 1 ms fall in le 0.001, as bounds are inclusive. 2 ms joins at
  // 0.0025, 3 ms at 0.005, 30 ms at 0.05 and 12 s only at +Inf, summing to 12.0369 s. The five SPs
  // 0.5, 60, 99.5, 99.95 and 100 enter at 1, 60 and 99.9, with the last two only at +Inf, summing
  // to 359.95.
  const std::string expected =
      "# HELP rurizuvod_milter_messages_total Messages finished, by verdict: tagged spam (SP at least 99), "
      "unsure, or ham (SP under 45); rejected (-r); passed untagged; deferred (the MTA tries again later).\n"
      "# TYPE rurizuvod_milter_messages_total counter\n"
      "rurizuvod_milter_messages_total{verdict=\"spam\"} 2\n"
      "rurizuvod_milter_messages_total{verdict=\"unsure\"} 1\n"
      "rurizuvod_milter_messages_total{verdict=\"ham\"} 1\n"
      "rurizuvod_milter_messages_total{verdict=\"rejected\"} 1\n"
      "rurizuvod_milter_messages_total{verdict=\"untagged\"} 1\n"
      "rurizuvod_milter_messages_total{verdict=\"deferred\"} 1\n"
      "# HELP rurizuvod_milter_store_failures_total Messages the engine gave no score for (the dictionary's "
      "store failed, timed out or is damaged); each passed untagged.\n"
      "# TYPE rurizuvod_milter_store_failures_total counter\n"
      "rurizuvod_milter_store_failures_total 1\n"
      "# HELP rurizuvod_milter_reloads_total Dictionary reloads (SIGUSR1 or the registry's reload flag), and "
      "those that failed and kept the dictionary loaded before.\n"
      "# TYPE rurizuvod_milter_reloads_total counter\n"
      "rurizuvod_milter_reloads_total{result=\"taken\"} 1\n"
      "rurizuvod_milter_reloads_total{result=\"failed\"} 1\n"
      "# HELP rurizuvod_milter_end_of_message_seconds Time the milter took at the end of each message: "
      "scoring and tagging.\n"
      "# TYPE rurizuvod_milter_end_of_message_seconds histogram\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"0.001\"} 3\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"0.0025\"} 4\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"0.005\"} 5\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"0.01\"} 5\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"0.025\"} 5\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"0.05\"} 6\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"0.1\"} 6\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"0.25\"} 6\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"0.5\"} 6\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"1\"} 6\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"2.5\"} 6\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"5\"} 6\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"10\"} 6\n"
      "rurizuvod_milter_end_of_message_seconds_bucket{le=\"+Inf\"} 7\n"
      "rurizuvod_milter_end_of_message_seconds_sum 12.0369\n"
      "rurizuvod_milter_end_of_message_seconds_count 7\n"
      "# HELP rurizuvod_milter_spam_probability SP (0 to 100) of every scored message, tagged or rejected.\n"
      "# TYPE rurizuvod_milter_spam_probability histogram\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"1\"} 1\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"5\"} 1\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"10\"} 1\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"20\"} 1\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"30\"} 1\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"40\"} 1\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"45\"} 1\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"50\"} 1\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"60\"} 2\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"70\"} 2\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"80\"} 2\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"90\"} 2\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"95\"} 2\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"99\"} 2\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"99.9\"} 3\n"
      "rurizuvod_milter_spam_probability_bucket{le=\"+Inf\"} 5\n"
      "rurizuvod_milter_spam_probability_sum 359.95\n"
      "rurizuvod_milter_spam_probability_count 5\n"
      "# HELP rurizuvod_milter_start_time_seconds Start of the milter process, in seconds since the epoch.\n"
      "# TYPE rurizuvod_milter_start_time_seconds gauge\n";
  EXPECT_EQ(WithoutStartTime(metrics.Exposition()), expected);
  // The half point, the fourth of seven latencies (2 ms), lies in the 2.5 ms bucket. The 99% point
  // lies only in +Inf, beyond the last finite bound of 10 s.
  EXPECT_EQ(metrics.Summary(),
            "totals: 7 messages (spam 2, unsure 1, ham 1, rejected 1, untagged 1, deferred 1), 1 store "
            "failures, 2 reloads (1 failed), latency: half within 2.5 ms, 99% over 10000 ms");
}

// With no latency yet the summary says none yet instead of a bucket, while the exposition still
// writes a zero count.
TEST(MilterMetrics, SummaryBeforeTheFirstMessage) {
  MilterMetrics metrics;
  EXPECT_EQ(metrics.Summary(),
            "totals: 0 messages (spam 0, unsure 0, ham 0, rejected 0, untagged 0, deferred 0), 0 store "
            "failures, 0 reloads (0 failed), latency: none yet");
  EXPECT_NE(metrics.Exposition().find("rurizuvod_milter_end_of_message_seconds_count 0\n"),
            std::string::npos);
}

// Session threads count at once while the file writer reads: nothing is
// lost, and every snapshot is a valid histogram (also under ThreadSanitizer).
TEST(MilterMetrics, CountsFromManyThreadsAddUp) {
  // The reader polls Exposition until every counting thread has joined, so snapshots are taken
  // while counts change.
  MilterMetrics metrics;
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  std::atomic<bool> counting{true};
  std::thread reader([&] {
    while (counting.load()) {
      const std::string text = metrics.Exposition();
      ASSERT_NE(text.find("rurizuvod_milter_spam_probability_count"), std::string::npos);
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&metrics, t] {
      for (int i = 0; i < kEach; ++i) {
        // sp is (t*2000 + i) mod 101, so the threads together cover each n from 0 to 15999 once,
        // which the loop below replays.
        const double sp = (t * kEach + i) % 101;
        metrics.CountMessage(VerdictOfScore(sp));
        metrics.ObserveLatency(microseconds(i));
        metrics.ObserveScore(sp);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  counting.store(false);
  reader.join();
  const std::string text = metrics.Exposition();
  const std::string total = std::to_string(kThreads * kEach);
  // Every one of the 16000 latencies and scores appears in the final text.
  EXPECT_NE(text.find("rurizuvod_milter_end_of_message_seconds_count " + total + "\n"), std::string::npos);
  EXPECT_NE(text.find("rurizuvod_milter_spam_probability_bucket{le=\"+Inf\"} " + total + "\n"),
            std::string::npos);
  // SP 0..44 are ham, 45..98 unsure, 99 and 100 spam, over 16000 values cycling through 0..100.
  std::uint64_t ham = 0, unsure = 0, spam = 0;
  for (int n = 0; n < kThreads * kEach; ++n) {
    const int sp = n % 101;
    (sp < 45 ? ham : sp < 99 ? unsure : spam) += 1;
  }
  EXPECT_NE(text.find("{verdict=\"ham\"} " + std::to_string(ham) + "\n"), std::string::npos);
  EXPECT_NE(text.find("{verdict=\"unsure\"} " + std::to_string(unsure) + "\n"), std::string::npos);
  EXPECT_NE(text.find("{verdict=\"spam\"} " + std::to_string(spam) + "\n"), std::string::npos);
}

TEST(MilterMetricsFile, IsReplacedWholeAndReadableByOthers) {
  TempDir folder;
  const std::string path = folder.File("milter.prom");
  // Under umask 077 a new file would get 0600, so the 0644 checked below shows the mode is set
  // regardless of umask. The old mask is restored before any ASSERT can return early.
  const mode_t mask = ::umask(077);
  const int first = ReplaceFileAtomically(path, "a 1\n");
  const int second = ReplaceFileAtomically(path, "a 2\n");
  ::umask(mask);
  ASSERT_EQ(first, 0);
  ASSERT_EQ(second, 0);
  // The second write replaces the first whole.
  EXPECT_EQ(ReadFile(path), "a 2\n");
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  // After a successful write, no .tmp file is left beside the target.
  EXPECT_FALSE(FileExists(path + ".tmp"));
}

// Each failure returns the errno value of its cause, and no .tmp file stays behind.
TEST(MilterMetricsFile, FailuresAreReportedAndLeaveNothingBehind) {
  TempDir folder;
  MakeFolder(folder.File("taken"));
  WriteFile(folder.File("file"), "x");
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {folder.File("missing/milter.prom"), ENOENT},
      {folder.File("file/milter.prom"), ENOTDIR},
      {folder.File("taken"), EISDIR},  // rename onto a folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ReplaceFileAtomically(c.path, "a 1\n"), c.error);
    EXPECT_FALSE(FileExists(c.path + ".tmp"));
  }
}

TEST(MilterMetricsFile, WritesTheCountsAndOnceMoreAtTheEnd) {
  TempDir folder;
  const std::string path = folder.File("milter.prom");
  MilterMetrics metrics;
  {
    // WriteNow writes at once, before Start, and returns 0 on success; the period is 10 ms.
    MetricsFile file(path, metrics, std::chrono::milliseconds(10));
    ASSERT_EQ(file.WriteNow(), 0);
    EXPECT_NE(ReadFile(path).find("{verdict=\"ham\"} 0\n"), std::string::npos);
    file.Start();
    // Counted after Start and just before the writer leaves scope, this ham must still reach the
    // file through the write made once more at the end.
    metrics.CountMessage(MessageVerdict::kHam);
  }
  EXPECT_NE(ReadFile(path).find("{verdict=\"ham\"} 1\n"), std::string::npos);
}

}  // namespace
}  // namespace rurizuvod::milter

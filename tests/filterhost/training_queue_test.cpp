/*
 * Tests the training queue. QueueTraining adds key/value entries to the queue's entries, and
 * ApplyTrainingQueue hands each entry to a callback in byte order of the key, clearing the queue
 * only when its last argument is nonzero. One test runs many queueing threads against a training
 * thread, checking that a pass sees a queue nobody changes during the pass. The process-wide queue
 * and file-management objects are checked to be single, empty and guarded from the start.
 */
#include "filterhost/training_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filterhost/file_management.h"

namespace rurizuvod {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Collects every pair the callback receives, and expects ApplyTrainingQueue to return 1 every
// time, including on an empty queue.
Pairs Apply(TrainingQueue& queue, int32_t clearAfter) {
  Pairs seen;
  EXPECT_EQ(
      ApplyTrainingQueue(
          queue, [&](std::string key, std::string value) { seen.emplace_back(key, value); }, clearAfter),
      1);
  return seen;
}

TEST(TrainingQueue, HandsEntriesOverInByteOrder) {
  TrainingQueue queue;
  // Each key is queued with itself as its value, so every expected pair repeats its key. '_'
  // (0x5F) sits between 'B' (0x42) and 'a' (0x61), so "_HAM" falls between the upper- and
  // lower-case keys.
  const char* keys[] = {"a.msg_SPAM", "B.msg_HAM", "a.msg_HAM", "\xE9.msg_HAM", "a.msg", "_HAM"};
  for (const char* key : keys) EXPECT_EQ(QueueTraining(queue, key, key), 1);
  // Upper-case letters before lower-case ones, bytes above 127 last, a key
  // before the longer keys it begins.
  Pairs expected = {{"B.msg_HAM", "B.msg_HAM"},   {"_HAM", "_HAM"},
                    {"a.msg", "a.msg"},           {"a.msg_HAM", "a.msg_HAM"},
                    {"a.msg_SPAM", "a.msg_SPAM"}, {"\xE9.msg_HAM", "\xE9.msg_HAM"}};
  EXPECT_EQ(Apply(queue, 1), expected);
  EXPECT_TRUE(queue.entries.empty());
}

TEST(TrainingQueue, KeepsTheFirstValueAndClearsOnlyWhenAsked) {
  TrainingQueue queue;
  QueueTraining(queue, "a.msg_HAM", "/q/a.msg");
  // A second value for a key already queued does not replace the first.
  QueueTraining(queue, "a.msg_HAM", "/r/a.msg");
  QueueTraining(queue, "b.msg_SPAM", "/q/b.msg");
  Pairs expected = {{"a.msg_HAM", "/q/a.msg"}, {"b.msg_SPAM", "/q/b.msg"}};
  EXPECT_EQ(Apply(queue, 0), expected);
  EXPECT_EQ(Apply(queue, 0), expected);  // still there
  EXPECT_EQ(Apply(queue, 1), expected);
  EXPECT_TRUE(Apply(queue, 1).empty());  // an empty queue calls nothing
}

// Eight threads queue while another trains the queue again and again; every
// pass must see a queue that nobody changes under it, and every message is
// trained exactly once.
TEST(TrainingQueue, QueueingWaitsForATrainingPass) {
  TrainingQueue queue;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 300;
  std::atomic<int> queuersLeft{kThreads};
  std::map<std::string, std::string> trained;
  int duplicates = 0;
  int changedDuringPass = 0;

  // The size is taken at the first callback, and any later callback that sees a different size
  // counts as a change; the yield widens the window in which a queuer could slip in.
  auto pass = [&] {
    std::size_t sizeAtStart = 0;
    bool first = true;
    ApplyTrainingQueue(
        queue,
        [&](std::string key, std::string value) {
          // The callback runs under the guard, so reading the queue is safe.
          if (first) sizeAtStart = queue.entries.size();
          first = false;
          if (queue.entries.size() != sizeAtStart) ++changedDuringPass;
          // emplace fails for a key already trained, which counts a message handed over twice.
          if (!trained.emplace(std::move(key), std::move(value)).second) ++duplicates;
          std::this_thread::yield();
        },
        1);
  };

  // Runs passes until every queuer has counted down; entries queued after its last pass are left
  // for the final pass below.
  std::thread trainer([&] {
    while (queuersLeft.load() > 0) pass();
  });
  std::vector<std::thread> queuers;
  for (int t = 0; t < kThreads; ++t) {
    queuers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Keys such as "3-17.msg_HAM" are unique per thread and index, giving 8 * 300 = 2400 keys,
        // each valued with its thread's number.
        std::string key = std::to_string(t) + "-" + std::to_string(i) + ".msg_HAM";
        QueueTraining(queue, key.c_str(), std::to_string(t).c_str());
      }
      --queuersLeft;
    });
  }
  for (auto& q : queuers) q.join();
  trainer.join();
  pass();

  EXPECT_EQ(changedDuringPass, 0);
  EXPECT_EQ(duplicates, 0);
  ASSERT_EQ(trained.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(trained["7-299.msg_HAM"], "7");
}

TEST(ProcessWideObjects, StartEmptyWithTheirGuards) {
  EXPECT_TRUE(ProcessTrainingQueue().entries.empty());
  EXPECT_NE(ProcessTrainingQueue().guard.handle(), nullptr);
  // The same address on every call: one queue per process.
  EXPECT_EQ(&ProcessTrainingQueue(), &ProcessTrainingQueue());
  EXPECT_TRUE(ProcessFileManagement().fileMutexes.empty());
  EXPECT_NE(ProcessFileManagement().fileMutexesMutex.handle(), nullptr);
}

}  // namespace
}  // namespace rurizuvod

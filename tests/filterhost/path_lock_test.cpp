// The per-path lock: one holder per path at a time, different paths apart.
#include "filterhost/path_lock.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace rurizuvod {
namespace {

// A plain counter changed only under the lock: a lost update, or a data race
// under ThreadSanitizer, would show a lock that let two holders in.
TEST(PathLock, OneHolderPerPathAtATime) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  long counter = 0;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        PathLock held("/spool/a.msg");
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

// While one path is held, another can be taken, on this thread or another,
// and the first one can be taken again once released.
TEST(PathLock, DifferentPathsDoNotWaitForEachOther) {
  {
    PathLock first("/spool/a.msg");
    PathLock second("/spool/b.msg");
    std::thread other([] { PathLock third("/spool/c.msg"); });
    other.join();
  }
  PathLock again("/spool/a.msg");
}

}  // namespace
}  // namespace rurizuvod

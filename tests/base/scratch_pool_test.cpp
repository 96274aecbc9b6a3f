// Records handed from one user to the next, never to two at once.
#include "base/scratch_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace rurizuvod {
namespace {

struct Record {
  int owner = 0;
  std::array<int, 256> work{};
};

TEST(ScratchPool, ARecordGivenBackComesOutAgainAsItWasLeft) {
  ScratchPool<Record> pool;
  const Record* first = nullptr;
  {
    const ScratchPool<Record>::Lease lease = pool.Take();
    lease->owner = 7;
    first = &*lease;
  }
  const ScratchPool<Record>::Lease again = pool.Take();
  EXPECT_EQ(&*again, first);
  EXPECT_EQ(again->owner, 7);
  // A second user meanwhile gets a record of its own.
  const ScratchPool<Record>::Lease other = pool.Take();
  EXPECT_NE(&*other, first);
  EXPECT_EQ(other->owner, 0);
}

// Threads that take, fill and check records at once never see another
// thread's writes in the record they hold.
TEST(ScratchPool, ThreadsNeverShareARecord) {
  ScratchPool<Record> pool;
  std::vector<std::thread> threads;
  std::vector<int> clashes(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&pool, &clashes, t] {
      for (int round = 0; round < 2000; ++round) {
        const ScratchPool<Record>::Lease lease = pool.Take();
        lease->owner = t + 1;
        for (int& cell : lease->work) cell = t + 1;
        for (const int cell : lease->work) clashes[t] += cell != t + 1;
        clashes[t] += lease->owner != t + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(clashes[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace rurizuvod

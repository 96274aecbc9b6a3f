/*
 * Tests UnknownPtr, a holder that counts references on a FileMutex, and UnknownWeakPtr, which
 * holds the same kind of pointer without counting. CountingFileMutex records into a shared Events
 * record each FinalRelease call and its own destruction. This lets the tests check that dropping
 * the last counted holder calls FinalRelease once, before the destructor runs, and deletes the
 * object once. The tests cover copies, moves, self-assignment, raw references, address comparison
 * and holders copied on many threads.
 */
#include "filterhost/unknown_ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "filterhost/file_mutex.h"

namespace rurizuvod {
namespace {

// Events lives outside the object so that the destructor can still write to it; the counters are
// atomic so holders on any thread may reach them.
struct Events {
  std::atomic<int> finalReleases{0};
  std::atomic<int> destroyed{0};
  bool finalReleaseBeforeDestruction = true;
};

class CountingFileMutex : public FileMutex {
 public:
  explicit CountingFileMutex(Events* events) : events_(events) {}
  ~CountingFileMutex() override {
    // The flag stays true only if FinalRelease ran exactly once before destruction.
    if (events_->finalReleases.load() != 1) events_->finalReleaseBeforeDestruction = false;
    ++events_->destroyed;
  }
  void FinalRelease() override { ++events_->finalReleases; }

 private:
  Events* events_;
};

// Hands unique ownership to the counting holder, which starts the count at 1.
UnknownPtr<FileMutex> MakeShared(Events* events) {
  return UnknownPtr<FileMutex>(std::unique_ptr<FileMutex>(std::make_unique<CountingFileMutex>(events)));
}

TEST(UnknownPtr, CountsHoldersAndDeletesOnceAfterTheLast) {
  Events events;
  UnknownPtr<FileMutex> p = MakeShared(&events);
  FileMutex* object = p.Get();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->referenceCount(), 1);

  UnknownPtr<FileMutex> q(p);
  EXPECT_EQ(object->referenceCount(), 2);
  // Setting a holder to what it holds already changes nothing.
  UnknownPtr<FileMutex>& alias = p;
  p = alias;
  p = object;
  p.Set(q);
  q.Set(object);
  EXPECT_EQ(object->referenceCount(), 2);

  // A weak holder does not count; moving hands the reference over.
  UnknownWeakPtr<FileMutex> weak(object);
  UnknownPtr<FileMutex> moved(std::move(q));
  EXPECT_TRUE(!q);
  EXPECT_EQ(object->referenceCount(), 2);

  // A reference for a holder outside the UnknownPtr family.
  EXPECT_EQ(moved.AddRef(), object);
  EXPECT_EQ(object->referenceCount(), 3);
  EXPECT_EQ(object->ReleaseReference(), 2);

  // The count drops from 2 to 1 here, so FinalRelease must not run until p's release takes it to
  // 0.
  moved.Release();
  EXPECT_TRUE(!moved);
  EXPECT_EQ(events.finalReleases.load(), 0);
  p.Release();
  EXPECT_EQ(events.finalReleases.load(), 1);
  EXPECT_EQ(events.destroyed.load(), 1);
  EXPECT_TRUE(events.finalReleaseBeforeDestruction);
  p.Release();  // holds nothing: nothing happens
  EXPECT_EQ(events.destroyed.load(), 1);
}

TEST(UnknownPtr, SettingAnotherObjectDropsTheOldOne) {
  Events first;
  Events second;
  UnknownPtr<FileMutex> a = MakeShared(&first);
  UnknownPtr<FileMutex> b = MakeShared(&second);
  // The weak holder does not count, so b's object still has only one reference before the
  // assignment.
  UnknownWeakPtr<FileMutex> weak = b;
  // a held the only reference to the first object, so replacing it destroys that object, while b's
  // object gains a second holder.
  a = weak;  // through the base's assignment, still counted
  EXPECT_EQ(first.destroyed.load(), 1);
  EXPECT_EQ(b->referenceCount(), 2);
  // Clearing b leaves a as the second object's only holder, so it stays alive.
  b = UnknownPtr<FileMutex>();
  EXPECT_EQ(a->referenceCount(), 1);
  EXPECT_EQ(second.destroyed.load(), 0);
}

TEST(UnknownWeakPtr, ComparesByAddress) {
  // Array elements have ascending addresses, so the low and high order is known. The objects are
  // not owned by any holder, and their count stays 0 because weak holders never add to it.
  FileMutex objects[2];
  FileMutex* low = &objects[0];
  FileMutex* high = &objects[1];
  UnknownWeakPtr<FileMutex> a(low);
  UnknownWeakPtr<FileMutex> b(high);
  UnknownWeakPtr<FileMutex> none;
  EXPECT_TRUE(a == low && a != high && a != b && a == UnknownWeakPtr<FileMutex>(low));
  EXPECT_TRUE(a < b && a < high && b > a && b > low);
  EXPECT_FALSE(a < low || a > low);
  EXPECT_TRUE(!none && !(!a));
  none = a;
  EXPECT_EQ(none.Get(), low);
  EXPECT_EQ(objects[0].referenceCount(), 0);
}

TEST(UnknownPtr, HoldersOnManyThreadsShareOneObject) {
  Events events;
  {
    UnknownPtr<FileMutex> shared = MakeShared(&events);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // Each iteration adds and drops two references, 8 * 20000 times over; the count must come
      // back to exactly 1.
      threads.emplace_back([&shared] {
        for (int i = 0; i < 20000; ++i) {
          UnknownPtr<FileMutex> copy(shared);
          UnknownPtr<FileMutex> another;
          another = copy;
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared->referenceCount(), 1);
    EXPECT_EQ(events.finalReleases.load(), 0);
  }
  // Leaving the scope drops the last holder, which alone triggers FinalRelease and the delete.
  EXPECT_EQ(events.finalReleases.load(), 1);
  EXPECT_EQ(events.destroyed.load(), 1);
}

}  // namespace
}  // namespace rurizuvod

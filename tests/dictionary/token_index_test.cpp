// The token index: where tokens land, what the release prints, and a release
// of a 200,000-deep chain.
#include "dictionary/token_index.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/console.h"

namespace rurizuvod {
namespace {

// Runs `work` on a thread with a small stack (512 KiB), as a host process's
// worker threads may have: deep recursion there fails at once.
void RunOnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

class TokenIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { SeedIndexRoot(index_); }
  TokenIndex index_;
};

TEST_F(TokenIndexTest, FreshIndexHoldsOnlyTheRowlessRoot) {
  EXPECT_EQ(FindTokenRow(index_, "Z"), -1);
  EXPECT_EQ(FindTokenRow(index_, "a"), -1);
  EXPECT_EQ(FindTokenRow(index_, ""), -1);
  EXPECT_EQ(index_.nodes.size(), 0u);
  ASSERT_NE(index_.root.token, nullptr);
  EXPECT_STREQ(index_.root.token.get(), "Z");
}

TEST_F(TokenIndexTest, TokensSplitAtZAndKeepOneNodeEach) {
  // "Z" is the root itself: no node is made for it.
  int32_t* zRow = FindOrInsertToken(index_, "Z");
  EXPECT_EQ(zRow, &index_.root.row);
  EXPECT_EQ(index_.nodes.size(), 0u);

  int32_t* upper = FindOrInsertToken(index_, "Apple");
  int32_t* lower = FindOrInsertToken(index_, "apple");
  int32_t* high = FindOrInsertToken(index_, "\xe9t\xe9");  // bytes above 127 sort high
  ASSERT_NE(index_.root.left, nullptr);
  ASSERT_NE(index_.root.right, nullptr);
  EXPECT_STREQ(index_.root.left->token.get(), "Apple");
  EXPECT_STREQ(index_.root.right->token.get(), "apple");
  EXPECT_STREQ(index_.root.right->right->token.get(), "\xe9t\xe9");
  EXPECT_EQ(index_.root.left->parentLink, &index_.root.left);
  EXPECT_EQ(*upper, -1);

  *upper = 4;
  *lower = 7;
  *high = 9;
  EXPECT_EQ(FindOrInsertToken(index_, "Apple"), upper);
  EXPECT_EQ(index_.nodes.size(), 3u);
  EXPECT_EQ(FindTokenRow(index_, "Apple"), 4);
  EXPECT_EQ(FindTokenRow(index_, "apple"), 7);
  EXPECT_EQ(FindTokenRow(index_, "\xe9t\xe9"), 9);
  EXPECT_EQ(FindTokenRow(index_, "APPLE"), -1);
  EXPECT_EQ(index_.nodes.size(), 3u);  // looking up never inserts
}

TEST_F(TokenIndexTest, ReleasePrintsPreOrderAndEmptiesTheIndex) {
  for (const char* text : {"b", "a", "c"}) FindOrInsertToken(index_, text);
  ConsoleCapture capture;
  ReleaseIndex(index_);
  EXPECT_EQ(capture.Take(), "Element: Z\nElement: b\nElement: a\nElement: c\n");
  EXPECT_EQ(index_.root.token, nullptr);
  EXPECT_EQ(index_.root.left, nullptr);
  EXPECT_EQ(index_.root.right, nullptr);
  EXPECT_EQ(index_.nodes.size(), 0u);
  EXPECT_EQ(FindTokenRow(index_, "b"), -1);

  // A new seed makes the index usable again.
  SeedIndexRoot(index_);
  *FindOrInsertToken(index_, "b") = 0;
  EXPECT_EQ(FindTokenRow(index_, "b"), 0);
}

TEST_F(TokenIndexTest, SortedChainOf200000ReleasesWithoutDeepRecursion) {
  // Tokens met in sorted order make every node the right child of the one
  // before. The chain is linked by hand here: inserting it through the
  // search would take quadratic time.
  constexpr int kChain = 200000;
  TokenIndexNode* tail = &index_.root;
  char text[16];
  for (int i = 0; i < kChain; ++i) {
    std::snprintf(text, sizeof text, "t%07d", i);
    TokenIndexNode* node = index_.nodes.New();
    node->token = CopyTokenText(text);
    node->row = i;
    node->parentLink = &tail->right;
    tail->right = node;
    tail = node;
  }
  EXPECT_EQ(FindTokenRow(index_, "t0199999"), 199999);

  ConsoleCapture capture;
  RunOnSmallStack([this] { ReleaseIndex(index_); });
  std::string out = capture.Take();
  EXPECT_EQ(out.rfind("Element: Z\nElement: t0000000\nElement: t0000001\n", 0), 0u);
  EXPECT_EQ(out.size(), std::string("Element: Z\n").size() + kChain * std::string("Element: t0000000\n").size());
  EXPECT_EQ(out.substr(out.size() - 18), "Element: t0199999\n");
  EXPECT_EQ(index_.nodes.size(), 0u);
}

}  // namespace
}  // namespace rurizuvod

// The token index: where tokens land, what the release prints, a release of
// a 200,000-deep chain, and the release order against a plain search tree.
#include "dictionary/token_index.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/output/console.h"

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
  EXPECT_STREQ(index_.root.token, "Z");
}

TEST_F(TokenIndexTest, TokensSplitAtZAndKeepOneNodeEach) {
  // "Z" is the root itself: no node is made for it.
  int32_t* zRow = FindOrInsertToken(index_, "Z");
  EXPECT_EQ(zRow, &index_.root.row);
  EXPECT_EQ(index_.nodes.size(), 0u);

  int32_t* upper = FindOrInsertToken(index_, "Apple");
  int32_t* lower = FindOrInsertToken(index_, "apple");
  int32_t* high = FindOrInsertToken(index_, "\xe9t\xe9");  // bytes above 127 sort high
  // "Apple" left of the root, "apple" right of it, the high bytes right of that.
  EXPECT_EQ(IndexPreOrder(index_), (std::vector<uint32_t>{0, 1, 2, 3}));
  FindOrInsertToken(index_, "B");
  EXPECT_EQ(IndexPreOrder(index_), (std::vector<uint32_t>{0, 1, 4, 2, 3}));
  EXPECT_EQ(*upper, -1);

  *upper = 4;
  *lower = 7;
  *high = 9;
  EXPECT_EQ(FindOrInsertToken(index_, "Apple"), upper);
  EXPECT_EQ(FindOrInsertToken(index_, "Z"), zRow);
  EXPECT_EQ(index_.nodes.size(), 4u);
  EXPECT_EQ(FindTokenRow(index_, "Apple"), 4);
  EXPECT_EQ(FindTokenRow(index_, "apple"), 7);
  EXPECT_EQ(FindTokenRow(index_, "\xe9t\xe9"), 9);
  EXPECT_EQ(FindTokenRow(index_, "APPLE"), -1);
  EXPECT_EQ(index_.nodes.size(), 4u);  // looking up never inserts
}

TEST_F(TokenIndexTest, ReleasePrintsPreOrderAndEmptiesTheIndex) {
  for (const char* text : {"b", "a", "c"}) FindOrInsertToken(index_, text);
  ConsoleCapture capture;
  ReleaseIndex(index_);
  EXPECT_EQ(capture.Take(), "Element: Z\nElement: b\nElement: a\nElement: c\n");
  EXPECT_EQ(index_.root.token, nullptr);
  EXPECT_TRUE(IndexPreOrder(index_).empty());
  EXPECT_EQ(index_.nodes.size(), 0u);
  EXPECT_EQ(FindTokenRow(index_, "b"), -1);

  // A new seed makes the index usable again.
  SeedIndexRoot(index_);
  *FindOrInsertToken(index_, "b") = 0;
  EXPECT_EQ(FindTokenRow(index_, "b"), 0);
}

TEST_F(TokenIndexTest, SortedChainOf200000ReleasesWithoutDeepRecursion) {
  // Tokens met in sorted order make every node the right child of the one
  // before: a chain 200,000 deep, which the hash index loads in O(n log n).
  constexpr int kChain = 200000;
  char text[16];
  for (int i = 0; i < kChain; ++i) {
    std::snprintf(text, sizeof text, "t%07d", i);
    *FindOrInsertToken(index_, text) = i;
  }
  EXPECT_EQ(FindTokenRow(index_, "t0199999"), 199999);

  ConsoleCapture capture;
  RunOnSmallStack([this] { ReleaseIndex(index_); });
  std::string out = capture.Take();
  EXPECT_EQ(out.rfind("Element: Z\nElement: t0000000\nElement: t0000001\n", 0), 0u);
  EXPECT_EQ(out.size(),
            std::string("Element: Z\n").size() + kChain * std::string("Element: t0000000\n").size());
  EXPECT_EQ(out.substr(out.size() - 18), "Element: t0199999\n");
  EXPECT_EQ(index_.nodes.size(), 0u);
}

TEST_F(TokenIndexTest, ANodeBeyondWhatASlotCanNameIsRefusedAndTheRestStayFound) {
  // A slot names nodes with 18 bits: far more than the table's rows, and a
  // node past that is refused rather than mistaken for another.
  constexpr int kNamed = (1 << 18) - 2;
  std::string text;
  for (int i = 0; i < kNamed; ++i) {
    text = "t" + std::to_string(i);
    *FindOrInsertToken(index_, text.c_str()) = i;
  }
  ConsoleCapture capture;
  EXPECT_EQ(FindOrInsertToken(index_, "one more"), nullptr);
  EXPECT_EQ(capture.Take(), "Insufficient memory available\n");
  EXPECT_EQ(FindTokenRow(index_, "one more"), -1);
  for (int i : {0, 1, kNamed / 2, kNamed - 1})
    EXPECT_EQ(FindTokenRow(index_, ("t" + std::to_string(i)).c_str()), i);
  EXPECT_NE(FindOrInsertToken(index_, "t7"), nullptr);  // a known text is still found
  ConsoleCapture discard;
  ReleaseIndex(index_);
}

// A plain unbalanced search tree, the reference for the release order.
class ReferenceTree {
 public:
  void Insert(const std::string& text) {
    int* link = &root_;
    while (*link >= 0) {
      int order = std::strcmp(nodes_[*link].text.c_str(), text.c_str());
      if (order == 0) return;
      link = order < 0 ? &nodes_[*link].right : &nodes_[*link].left;
    }
    *link = static_cast<int>(nodes_.size());
    nodes_.push_back({text, -1, -1});
  }
  std::string PreOrder() const {
    std::string out;
    std::vector<int> pending;
    if (root_ >= 0) pending.push_back(root_);
    while (!pending.empty()) {
      const Node& node = nodes_[pending.back()];
      pending.pop_back();
      out += "Element: " + node.text + "\n";
      if (node.right >= 0) pending.push_back(node.right);
      if (node.left >= 0) pending.push_back(node.left);
    }
    return out;
  }

 private:
  struct Node {
    std::string text;
    int left, right;
  };
  std::vector<Node> nodes_;
  int root_ = -1;
};

TEST(TokenIndexOrderTest, ReleaseOrderMatchesAPlainSearchTree) {
  struct Case {
    const char* name;
    int count;
    int alphabet;           // distinct texts drawn from; small means many repeats
    int arrange;            // 0 random, 1 sorted, 2 reverse-sorted
    bool seeded;            // false: inserted after a release, under a root without text
    const char* stem = "";  // a long stem makes texts alike in their first bytes
  };
  const Case cases[] = {
      {"random", 3000, 1000000, 0, true},
      {"sorted", 2000, 1000000, 1, true},
      {"reverse", 2000, 1000000, 2, true},
      {"duplicates", 5000, 40, 0, true},
      {"unseeded", 3000, 1000000, 0, false},
      {"empty", 0, 1, 0, true},
      {"shared stem", 3000, 100000, 0, true, "http://www.example"},
      {"stem of eight", 3000, 1000, 0, true, "abcdefgh"},
      {"large", 60000, 1000000, 0, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::mt19937 random(7);
    std::vector<std::string> texts;
    for (int i = 0; i < test.count; ++i) {
      int draw = static_cast<int>(random() % static_cast<unsigned>(test.alphabet));
      // Upper and lower case and bytes above 127, around the root's "Z".
      const char* prefixes[] = {"A", "Z", "a", "z", "\xe9", ""};
      texts.push_back(std::string(test.stem) + prefixes[draw % 6] + std::to_string(draw));
    }
    if (test.arrange == 1) std::sort(texts.begin(), texts.end());
    if (test.arrange == 2) std::sort(texts.rbegin(), texts.rend());
    texts.push_back("Z");  // meets the root itself when it is seeded

    auto index = std::make_unique<TokenIndex>();
    SeedIndexRoot(*index);
    ReferenceTree reference;
    if (test.seeded) {
      reference.Insert("Z");
    } else {
      ConsoleCapture discard;
      ReleaseIndex(*index);
    }
    for (const std::string& text : texts) {
      FindOrInsertToken(*index, text.c_str());
      reference.Insert(text);
    }
    ConsoleCapture capture;
    ReleaseIndex(*index);
    EXPECT_EQ(capture.Take(), reference.PreOrder());
  }
}

// The index hash of earlier releases: no key, and every step inverts, so
// texts that share one hash could be made at will. Kept here to make them.
uint32_t UnkeyedIndexHash(const char* text, std::size_t length) {
  constexpr uint64_t kMix = 0xff51afd7ed558ccdull;
  uint64_t hash = 0x9e3779b97f4a7c15ull ^ length;
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, text + at, 8);
    hash = (hash ^ word) * kMix;
    hash ^= hash >> 32;
  }
  if (at < length) {
    uint64_t word = 0;
    std::memcpy(&word, text + at, length - at);
    hash = (hash ^ word) * kMix;
  }
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 29;
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// `count` texts of 16 bytes, all of one UnkeyedIndexHash: the first eight
// bytes are letters, the last eight bring the state after them back to one
// value (the step inverted), passed over when they hold a byte that ends a
// token in a message.
std::vector<std::string> UnkeyedCollisions(int count) {
  constexpr uint64_t kMix = 0xff51afd7ed558ccdull;
  auto step = [](uint64_t state, uint64_t word) {
    uint64_t mixed = (state ^ word) * kMix;
    return mixed ^ (mixed >> 32);
  };
  const uint64_t start = 0x9e3779b97f4a7c15ull ^ 16;
  const uint64_t before = 0x5a5a5a5a5a5a5a5aull;  // what the second step sees, for every text
  std::vector<std::string> texts;
  for (uint64_t n = 0; static_cast<int>(texts.size()) < count; ++n) {
    char text[16];
    for (uint64_t i = 0, rest = n; i < 8; ++i, rest /= 26) text[i] = static_cast<char>('a' + rest % 26);
    uint64_t first;
    std::memcpy(&first, text, 8);
    const uint64_t second = before ^ step(start, first);
    std::memcpy(text + 8, &second, 8);
    if (std::memchr(text, '\0', 16) || std::memchr(text, '\t', 16) || std::memchr(text, '\r', 16) ||
        std::memchr(text, '\n', 16) || std::memchr(text, ' ', 16) || std::memchr(text, '<', 16) ||
        std::memchr(text, '>', 16)) {
      continue;
    }
    texts.emplace_back(text, 16);
  }
  return texts;
}

TEST(IndexHashTest, TextsMadeToCollideWithoutAKeySpreadOverTheSlots) {
  const std::vector<std::string> texts = UnkeyedCollisions(4000);
  for (const std::string& text : texts) {
    ASSERT_EQ(UnkeyedIndexHash(text.data(), text.size()), UnkeyedIndexHash(texts[0].data(), 16));
  }
  // Into 8,192 slots, 4,000 hashes that look random fill about 3,160.
  std::vector<bool> taken(8192);
  std::size_t slots = 0;
  for (const std::string& text : texts) {
    const uint32_t slot = IndexHash(text.data(), text.size()) & 8191u;
    if (!taken[slot]) ++slots;
    taken[slot] = true;
  }
  EXPECT_GT(slots, 2800u);

  // The index holds them all and finds each one.
  auto index = std::make_unique<TokenIndex>();
  SeedIndexRoot(*index);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    *FindOrInsertToken(*index, texts[i].c_str()) = static_cast<int32_t>(i);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(FindTokenRow(*index, texts[i].c_str()), i);
  ConsoleCapture discard;
  ReleaseIndex(*index);
}

TEST(IndexHashTest, KeyedByAProcessWideKey) {
  // One key for the whole process, drawn afresh for each process.
  const IndexHashKey& process = ProcessIndexHashKey();
  EXPECT_EQ(&process, &ProcessIndexHashKey());
  const IndexHashKey other = DrawIndexHashKey();
  EXPECT_FALSE(process.k0 == other.k0 && process.k1 == other.k1);
  EXPECT_FALSE(process.k0 == 0 && process.k1 == 0);
  const uint64_t token = KeyedTextHash(process, "token", 5);
  EXPECT_EQ(IndexHash("token", 5), static_cast<uint32_t>(token ^ (token >> 32)));
  // A list item keeps the hash the index places its text by.
  TokenText text;
  text = "token";
  EXPECT_EQ(text.hash(), IndexHash("token", 5));

  // Either half of the key moves every hash.
  const char* const texts[] = {
      "", "a", "abc", "token", "eight by", "sixteen bytes ok", "a text past sixteen bytes"};
  for (int half = 0; half < 2; ++half) {
    IndexHashKey changed = process;
    (half == 0 ? changed.k0 : changed.k1) ^= 1;
    for (const char* sample : texts) {
      SCOPED_TRACE(std::string(sample) + (half == 0 ? " k0" : " k1"));
      EXPECT_NE(KeyedTextHash(process, sample, std::strlen(sample)),
                KeyedTextHash(changed, sample, std::strlen(sample)));
    }
  }
}

// Every byte of a text counts, at every length the reads change shape at:
// texts that differ in one bit, or only in length, hash apart.
TEST(IndexHashTest, EveryByteAndTheLengthCount) {
  const IndexHashKey& key = ProcessIndexHashKey();
  std::string text(40, 'x');
  for (std::size_t length = 0; length <= text.size(); ++length) {
    const uint64_t whole = KeyedTextHash(key, text.data(), length);
    if (length > 0) {
      EXPECT_NE(whole, KeyedTextHash(key, text.data(), length - 1)) << length;
    }
    for (std::size_t at = 0; at < length; ++at) {
      for (const char flip : {'\x01', '\x80'}) {
        std::string changed = text;
        changed[at] = static_cast<char>(changed[at] ^ flip);
        EXPECT_NE(whole, KeyedTextHash(key, changed.data(), length)) << length << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace rurizuvod

// The token index's hash lookup and insertion, and the release that prints
// the pre-order of the search tree the insertion order builds.
#include "dictionary/token_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "platform/console.h"

namespace rurizuvod {
namespace {

constexpr std::size_t kFirstSlots = 1024;

// FNV-1a over the text's bytes; also gives the text's length.
uint32_t HashText(const char* text, std::size_t& length) {
  uint32_t hash = 2166136261u;
  const char* at = text;
  for (; *at != '\0'; ++at) {
    hash ^= static_cast<unsigned char>(*at);
    hash *= 16777619u;
  }
  length = static_cast<std::size_t>(at - text);
  return hash;
}

bool IsRootText(const TokenIndexNode& root, const char* text) {
  return root.token != nullptr && std::strcmp(root.token, text) == 0;
}

// A slot is 32 bits: the node number + 1 in the low bits and the top bits of
// the text's hash above them, so that a probe past other texts rarely reads
// their nodes. Half the size of a slot with the whole hash, so half the
// memory to touch; a dictionary never has as many nodes as the low bits hold.
constexpr uint32_t kNodeBits = 18;
constexpr uint32_t kNodeMask = (uint32_t{1} << kNodeBits) - 1;
constexpr std::size_t kMostNodes = kNodeMask - 1;
uint32_t SlotEntry(uint32_t hash, std::size_t number) { return (hash & ~kNodeMask) | static_cast<uint32_t>(number + 1); }
std::size_t SlotNode(uint32_t entry) { return static_cast<std::size_t>(entry & kNodeMask) - 1; }
bool SameTag(uint32_t entry, uint32_t hash) { return ((entry ^ hash) & ~kNodeMask) == 0; }

// The slot holding `text`, or the empty slot where it belongs.
std::size_t ProbeSlot(const TokenIndex& index, const char* text, uint32_t hash) {
  std::size_t mask = index.slots.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    uint32_t entry = index.slots[slot];
    if (entry == 0) return slot;
    if (SameTag(entry, hash) && std::strcmp(index.nodes[SlotNode(entry)].token, text) == 0) {
      return slot;
    }
  }
}

// Whether `nodes` nodes fit a table of `slots` slots: at most three
// quarters are taken, so probes stay short while the table stays small.
bool FitsSlots(std::size_t nodes, std::size_t slots) { return nodes * 4 <= slots * 3; }

// Makes a table of `size` slots (a power of two) and places every node again.
void ResizeSlots(TokenIndex& index, std::size_t size) {
  std::vector<uint32_t> slots(size, 0);
  std::size_t mask = size - 1;
  for (std::size_t number = 0; number < index.nodes.size(); ++number) {
    uint32_t hash = index.nodes[number].hash;
    std::size_t slot = hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = SlotEntry(hash, number);
  }
  index.slots.swap(slots);
}

// The first eight bytes of a text as a number that orders like strcmp
// (bytes after the terminator count as zero).
uint64_t TextPrefix(const char* text) {
  uint64_t prefix = 0;
  int shift = 56;
  for (; shift >= 0 && *text != '\0'; shift -= 8, ++text) prefix |= uint64_t{static_cast<unsigned char>(*text)} << shift;
  return prefix;
}

// One key of the release order. While sorting, `word` is the first eight
// bytes of the node's text; once sorted it is reused for the positions of
// the key's two children, so the release needs no more memory than this.
struct SortKey {
  uint64_t word;
  uint32_t number;
};

constexpr uint32_t kNoChild = UINT32_MAX;
uint32_t LeftOf(const SortKey& key) { return static_cast<uint32_t>(key.word >> 32); }
uint32_t RightOf(const SortKey& key) { return static_cast<uint32_t>(key.word); }
void SetRight(SortKey& key, uint32_t at) { key.word = (key.word & ~uint64_t{0xffffffffu}) | at; }

// Sorts the keys in place into the texts' strcmp order: first into buckets
// by their first byte (moving keys in cycles, with no second buffer), then
// each bucket by prefix and, where prefixes agree, by the rest of the text.
template <typename TextOf>
void SortKeys(std::span<SortKey> keys, const TextOf& text) {
  auto bucket = [](const SortKey& key) { return static_cast<std::size_t>(key.word >> 56); };
  std::array<std::size_t, 257> start{};
  for (const SortKey& key : keys) ++start[bucket(key) + 1];
  for (std::size_t b = 1; b <= 256; ++b) start[b] += start[b - 1];
  std::array<std::size_t, 256> next;
  std::copy(start.begin(), start.end() - 1, next.begin());
  for (std::size_t b = 0; b < 256; ++b) {
    while (next[b] < start[b + 1]) {
      SortKey& here = keys[next[b]];
      std::size_t home = bucket(here);
      if (home == b) {
        ++next[b];
      } else {
        std::swap(here, keys[next[home]++]);
      }
    }
  }
  auto before = [&text](const SortKey& x, const SortKey& y) {
    if (x.word != y.word) return x.word < y.word;
    return std::strcmp(text(x.number), text(y.number)) < 0;
  };
  for (std::size_t b = 0; b < 256; ++b) {
    if (start[b + 1] - start[b] > 1) std::sort(keys.begin() + start[b], keys.begin() + start[b + 1], before);
  }
}

void ClearNodes(TokenIndex& index) {
  index.nodes.Clear();
  index.texts.Clear();
  std::vector<uint32_t>().swap(index.slots);
}

}  // namespace

TokenIndexNode* TokenIndexNodePool::New() {
  std::size_t slot = used_ % kBlockNodes;
  if (slot == 0 && used_ / kBlockNodes == blocks_.size()) {
    blocks_.push_back(std::make_unique<TokenIndexNode[]>(kBlockNodes));
  }
  TokenIndexNode* node = &blocks_[used_ / kBlockNodes][slot];
  *node = TokenIndexNode{};
  ++used_;
  return node;
}

void TokenIndexNodePool::Clear() {
  blocks_.clear();
  used_ = 0;
}

std::unique_ptr<char[]> CopyTokenText(const char* text) {
  std::size_t length = std::strlen(text);
  auto copy = std::make_unique_for_overwrite<char[]>(length + 1);
  std::memcpy(copy.get(), text, length + 1);
  return copy;
}

void ReserveIndex(TokenIndex& index, std::size_t texts) {
  // No table ever holds more texts than the dictionary has rows.
  if (texts > static_cast<std::size_t>(kDictionaryRows) + 1) texts = static_cast<std::size_t>(kDictionaryRows) + 1;
  std::size_t size = index.slots.empty() ? kFirstSlots : index.slots.size();
  while (!FitsSlots(texts, size)) size *= 2;
  if (size == index.slots.size()) return;
  try {
    ResizeSlots(index, size);
  } catch (const std::bad_alloc&) {
    // Only a hint: the table grows as texts come instead.
  }
}

void SeedIndexRoot(TokenIndex& index) {
  ClearNodes(index);
  index.root.token = "Z";
  index.root.row = -1;
}

int32_t* FindOrInsertToken(TokenIndex& index, const char* text) {
  TokenIndexNode* node = FindOrInsertTokenNode(index, text);
  return node == nullptr ? nullptr : &node->row;
}

TokenIndexNode* FindOrInsertTokenNode(TokenIndex& index, const char* text) {
  if (IsRootText(index.root, text)) return &index.root;
  try {
    // At most half the slots are taken, so probes stay short.
    if (!FitsSlots(index.nodes.size() + 1, index.slots.size())) {
      ResizeSlots(index, index.slots.empty() ? kFirstSlots : index.slots.size() * 2);
    }
    std::size_t length = 0;
    uint32_t hash = HashText(text, length);
    std::size_t slot = ProbeSlot(index, text, hash);
    if (index.slots[slot] != 0) return &index.nodes[SlotNode(index.slots[slot])];
    if (index.nodes.size() >= kMostNodes) throw std::bad_alloc();
    const char* copy = index.texts.Copy(text, length);
    TokenIndexNode* fresh = index.nodes.New();
    fresh->token = copy;
    fresh->hash = hash;
    index.slots[slot] = SlotEntry(hash, index.nodes.size() - 1);
    return fresh;
  } catch (const std::bad_alloc&) {
    ConsoleWrite("Insufficient memory available\n");
    return nullptr;
  }
}

int32_t FindTokenRow(const TokenIndex& index, const char* text) {
  if (IsRootText(index.root, text)) return index.root.row;
  if (index.slots.empty()) return -1;
  std::size_t length = 0;
  std::size_t slot = ProbeSlot(index, text, HashText(text, length));
  uint32_t entry = index.slots[slot];
  return entry == 0 ? -1 : index.nodes[SlotNode(entry)].row;
}

void VisitIndexPreOrder(const TokenIndex& index, const std::function<void(uint32_t)>& visit) {
  // Inserting keys one by one into an unbalanced search tree gives the tree
  // whose in-order is the sorted keys and in which every parent was inserted
  // before its children: the Cartesian tree of the sorted keys by insertion
  // time. Number 0 is the root (inserted first), node n of the pool is n + 1.
  const std::size_t count = index.nodes.size();
  auto text = [&index](uint32_t number) { return number == 0 ? index.root.token : index.nodes[number - 1].token; };
  std::size_t size = 0;
  auto keys = std::make_unique_for_overwrite<SortKey[]>(count + 1);
  if (index.root.token != nullptr) keys[size++] = {TextPrefix(index.root.token), 0};
  for (std::size_t n = 1; n <= count; ++n) keys[size++] = {TextPrefix(index.nodes[n - 1].token), static_cast<uint32_t>(n)};
  SortKeys(std::span<SortKey>(keys.get(), size), text);

  // Cartesian tree by a stack over the sorted positions: the stack is the
  // right spine so far, its bottom the key inserted first, the tree's root.
  std::vector<uint32_t> spine;
  for (uint32_t at = 0; at < size; ++at) {
    uint32_t last = kNoChild;
    while (!spine.empty() && keys[spine.back()].number > keys[at].number) {
      last = spine.back();
      spine.pop_back();
    }
    keys[at].word = (uint64_t{last} << 32) | kNoChild;
    if (!spine.empty()) SetRight(keys[spine.back()], at);
    spine.push_back(at);
  }

  // A root without text is below every key: the keys form its right subtree.
  std::vector<uint32_t> pending;
  if (!spine.empty()) pending.push_back(spine.front());
  std::vector<uint32_t>().swap(spine);
  while (!pending.empty()) {
    const SortKey& key = keys[pending.back()];
    pending.pop_back();
    visit(key.number);
    if (RightOf(key) != kNoChild) pending.push_back(RightOf(key));
    if (LeftOf(key) != kNoChild) pending.push_back(LeftOf(key));
  }
}

std::vector<uint32_t> IndexPreOrder(const TokenIndex& index) {
  std::vector<uint32_t> order;
  order.reserve(index.nodes.size() + 1);
  VisitIndexPreOrder(index, [&order](uint32_t number) { order.push_back(number); });
  return order;
}

void ReleaseIndex(TokenIndex& index) {
  std::string out;
  out.reserve(64 * 1024);
  VisitIndexPreOrder(index, [&index, &out](uint32_t number) {
    out.append("Element: ");
    out.append(number == 0 ? index.root.token : index.nodes[number - 1].token);
    out.push_back('\n');
    if (out.size() >= 60 * 1024) {
      ConsoleWrite(out);
      out.clear();
    }
  });
  ConsoleWrite(out);

  // Nodes, texts and table go at once; the root is part of the dictionary
  // and only loses its text.
  ClearNodes(index);
  index.root.token = nullptr;
  index.root.row = -1;
}

}  // namespace rurizuvod

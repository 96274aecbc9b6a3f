// The token index's hash lookup and insertion, and the release that prints
// the pre-order of the search tree the insertion order builds.
#include "dictionary/token_index.h"

#include <algorithm>
#include <cstring>
#include <new>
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

// The slot holding `text`, or the empty slot where it belongs.
std::size_t ProbeSlot(const TokenIndex& index, const char* text, uint32_t hash) {
  std::size_t mask = index.slots.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    uint32_t entry = index.slots[slot];
    if (entry == 0) return slot;
    const TokenIndexNode& node = index.nodes[entry - 1];
    if (node.hash == hash && std::strcmp(node.token, text) == 0) return slot;
  }
}

// Doubles the table (or makes the first one) and places every node again.
void GrowSlots(TokenIndex& index) {
  std::size_t size = index.slots.empty() ? kFirstSlots : index.slots.size() * 2;
  std::vector<uint32_t> slots(size, 0);
  std::size_t mask = size - 1;
  for (std::size_t number = 0; number < index.nodes.size(); ++number) {
    std::size_t slot = index.nodes[number].hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = static_cast<uint32_t>(number + 1);
  }
  index.slots.swap(slots);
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

void SeedIndexRoot(TokenIndex& index) {
  ClearNodes(index);
  index.root.token = "Z";
  index.root.row = -1;
}

int32_t* FindOrInsertToken(TokenIndex& index, const char* text) {
  if (IsRootText(index.root, text)) return &index.root.row;
  try {
    // At most half the slots are taken, so probes stay short.
    if ((index.nodes.size() + 1) * 2 > index.slots.size()) GrowSlots(index);
    std::size_t length = 0;
    uint32_t hash = HashText(text, length);
    std::size_t slot = ProbeSlot(index, text, hash);
    if (index.slots[slot] != 0) return &index.nodes[index.slots[slot] - 1].row;
    const char* copy = index.texts.Copy(text, length);
    TokenIndexNode* fresh = index.nodes.New();
    fresh->token = copy;
    fresh->hash = hash;
    index.slots[slot] = static_cast<uint32_t>(index.nodes.size());
    return &fresh->row;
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
  return entry == 0 ? -1 : index.nodes[entry - 1].row;
}

std::vector<uint32_t> IndexPreOrder(const TokenIndex& index) {
  // Inserting keys one by one into an unbalanced search tree gives the tree
  // whose in-order is the sorted keys and in which every parent was inserted
  // before its children: the Cartesian tree of the sorted keys by insertion
  // time. Number 0 is the root (inserted first), node n of the pool is n + 1.
  const std::size_t count = index.nodes.size();
  auto text = [&index](uint32_t number) { return number == 0 ? index.root.token : index.nodes[number - 1].token; };
  std::vector<uint32_t> sorted;
  sorted.reserve(count + 1);
  if (index.root.token != nullptr) sorted.push_back(0);
  for (std::size_t n = 1; n <= count; ++n) sorted.push_back(static_cast<uint32_t>(n));
  std::sort(sorted.begin(), sorted.end(),
            [&text](uint32_t a, uint32_t b) { return std::strcmp(text(a), text(b)) < 0; });

  // Cartesian tree by a stack over the sorted keys: the stack is the right
  // spine so far, its bottom the key inserted first, which is the tree's root.
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> left(count + 1, kNone), right(count + 1, kNone), spine;
  for (uint32_t number : sorted) {
    uint32_t last = kNone;
    while (!spine.empty() && spine.back() > number) {
      last = spine.back();
      spine.pop_back();
    }
    left[number] = last;
    if (!spine.empty()) right[spine.back()] = number;
    spine.push_back(number);
  }

  // A root without text is below every key: the keys form its right subtree.
  std::vector<uint32_t> order;
  order.reserve(sorted.size());
  std::vector<uint32_t> pending;
  if (!spine.empty()) pending.push_back(spine.front());
  while (!pending.empty()) {
    uint32_t number = pending.back();
    pending.pop_back();
    order.push_back(number);
    if (right[number] != kNone) pending.push_back(right[number]);
    if (left[number] != kNone) pending.push_back(left[number]);
  }
  return order;
}

void ReleaseIndex(TokenIndex& index) {
  std::string out;
  out.reserve(64 * 1024);
  for (uint32_t number : IndexPreOrder(index)) {
    out.append("Element: ");
    out.append(number == 0 ? index.root.token : index.nodes[number - 1].token);
    out.push_back('\n');
    if (out.size() >= 60 * 1024) {
      ConsoleWrite(out);
      out.clear();
    }
  }
  ConsoleWrite(out);

  // Nodes, texts and table go at once; the root is part of the dictionary
  // and only loses its text.
  ClearNodes(index);
  index.root.token = nullptr;
  index.root.row = -1;
}

}  // namespace rurizuvod

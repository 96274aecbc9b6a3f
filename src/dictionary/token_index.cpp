// The token index's hash lookup and insertion, and the release that prints
// the pre-order of the search tree the insertion order builds.
#include "dictionary/token_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/output/console.h"
#include "platform/process/prefault.h"

namespace rurizuvod {
namespace {

constexpr std::size_t kFirstSlots = 1024;
// Past this many bytes the release's sort compares whole texts.
constexpr std::size_t kLongestText = 64;

bool IsRootText(const TokenIndexNode& root, const char* text) {
  // The first bytes differ for nearly every text: no call for those.
  return root.token != nullptr && root.token[0] == text[0] && std::strcmp(root.token, text) == 0;
}

// A slot is 32 bits: the node number + 1 in the low bits and the top bits of
// the text's hash above them, so that a probe past other texts rarely reads
// their nodes. Half the size of a slot with the whole hash, so half the
// memory to touch; a dictionary never has as many nodes as the low bits hold.
constexpr uint32_t kNodeBits = 18;
constexpr uint32_t kNodeMask = (uint32_t{1} << kNodeBits) - 1;
static_assert(TokenIndexNodePool::kMostNodes + 1 <= kNodeMask, "every node number + 1 fits a slot");
uint32_t SlotEntry(uint32_t hash, std::size_t number) {
  return (hash & ~kNodeMask) | static_cast<uint32_t>(number + 1);
}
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
  std::vector<uint32_t> slots;
  slots.reserve(size);
  PrefaultForWriting(slots.data(), size * sizeof(uint32_t));  // before the clearing touches each page
  slots.resize(size, 0);
  std::size_t mask = size - 1;
  for (std::size_t number = 0; number < index.nodes.size(); ++number) {
    uint32_t hash = index.nodes[number].hash;
    std::size_t slot = hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = SlotEntry(hash, number);
  }
  index.slots.swap(slots);
}

// The release orders the nodes in place. Each node's row is first set to
// its insertion number and its hash serves as the sort key; once sorted,
// hash and row are reused for the positions of the node's left and right
// children in the sorted array.
constexpr uint32_t kNoChild = UINT32_MAX;

// Bytes at..at+3 of a text as a number that orders like strcmp (bytes
// after the terminator count as zero). The caller knows the text has at
// least `at` bytes before its terminator.
uint32_t TextWordAt(const char* text, std::size_t at) {
  uint32_t word = 0;
  text += at;
  for (int shift = 24; shift >= 0 && *text != '\0'; shift -= 8, ++text) {
    word |= uint32_t{static_cast<unsigned char>(*text)} << shift;
  }
  return word;
}

// Sorts nodes whose texts agree on their first `depth` bytes, four bytes at
// a time: by bytes depth..depth+3 (kept in each node's hash field), then
// each run that agrees on those too by the next four. Texts are distinct,
// so a run of two or more never holds a text that has ended. Only the runs
// go a level deeper, so texts with long common stems cost no more than a
// few extra passes over their own run.
void SortRun(std::span<TokenIndexNode> nodes, std::size_t depth) {
  for (TokenIndexNode& node : nodes) node.hash = TextWordAt(node.token, depth);
  std::sort(nodes.begin(), nodes.end(),
            [](const TokenIndexNode& x, const TokenIndexNode& y) { return x.hash < y.hash; });
  for (std::size_t first = 0; first < nodes.size();) {
    std::size_t last = first + 1;
    while (last < nodes.size() && nodes[last].hash == nodes[first].hash) ++last;
    if (last - first > 1) {
      if ((nodes[first].hash & 0xff) == 0 || depth + 4 >= kLongestText) {
        // Only equal texts could agree this far; order them by the whole text.
        std::sort(nodes.begin() + first, nodes.begin() + last,
                  [](const TokenIndexNode& x, const TokenIndexNode& y) {
                    return std::strcmp(x.token, y.token) < 0;
                  });
      } else {
        SortRun(nodes.subspan(first, last - first), depth + 4);
      }
    }
    first = last;
  }
}

// Sorts the nodes in place into the texts' strcmp order: first into buckets
// by their first byte (moving nodes in cycles, with no second array), then
// each bucket four bytes at a time.
void SortNodes(std::span<TokenIndexNode> nodes) {
  auto bucket = [](const TokenIndexNode& node) {
    return static_cast<std::size_t>(static_cast<unsigned char>(node.token[0]));
  };
  std::array<std::size_t, 257> start{};
  for (const TokenIndexNode& node : nodes) ++start[bucket(node) + 1];
  for (std::size_t b = 1; b <= 256; ++b) start[b] += start[b - 1];
  std::array<std::size_t, 256> next;
  std::copy(start.begin(), start.end() - 1, next.begin());
  for (std::size_t b = 0; b < 256; ++b) {
    while (next[b] < start[b + 1]) {
      TokenIndexNode& here = nodes[next[b]];
      std::size_t home = bucket(here);
      if (home == b) {
        ++next[b];
      } else {
        std::swap(here, nodes[next[home]++]);
      }
    }
  }
  // Bucket 0 holds at most the one empty text.
  for (std::size_t b = 1; b < 256; ++b) {
    if (start[b + 1] - start[b] > 1) SortRun(nodes.subspan(start[b], start[b + 1] - start[b]), 1);
  }
}

// Inserting texts one by one into an unbalanced search tree gives the tree
// whose in-order is the sorted texts and in which every parent was inserted
// before its children: the Cartesian tree of the sorted texts by insertion
// number. Expects each node's row to hold its insertion number; leaves the
// nodes sorted with their child links, and gives the root's position.
uint32_t LinkNodesAsTree(std::span<TokenIndexNode> nodes) {
  SortNodes(nodes);
  // The stack is the right spine so far, its bottom the node inserted first.
  struct OnSpine {
    uint32_t at;
    uint32_t number;
  };
  std::vector<OnSpine> spine;
  for (uint32_t at = 0; at < nodes.size(); ++at) {
    uint32_t number = static_cast<uint32_t>(nodes[at].row);
    uint32_t last = kNoChild;
    while (!spine.empty() && spine.back().number > number) {
      last = spine.back().at;
      spine.pop_back();
    }
    nodes[at].hash = last;
    nodes[at].row = static_cast<int32_t>(kNoChild);
    if (!spine.empty()) nodes[spine.back().at].row = static_cast<int32_t>(at);
    spine.push_back({at, number});
  }
  return spine.empty() ? kNoChild : spine.front().at;
}

// Calls `visit` with each linked node's text in pre-order: the node, then
// its left subtree, then its right one. Nothing recurses.
template <typename Visit>
void VisitLinkedPreOrder(std::span<const TokenIndexNode> nodes, uint32_t root, const Visit& visit) {
  std::vector<uint32_t> pending;
  if (root != kNoChild) pending.push_back(root);
  while (!pending.empty()) {
    const TokenIndexNode& node = nodes[pending.back()];
    pending.pop_back();
    visit(node.token);
    uint32_t right = static_cast<uint32_t>(node.row);
    if (right != kNoChild) pending.push_back(right);
    if (node.hash != kNoChild) pending.push_back(node.hash);
  }
}

void ClearNodes(TokenIndex& index) {
  index.nodes.Clear();
  index.texts.Clear();
  std::vector<uint32_t>().swap(index.slots);
  index.outOfMemory = false;
}

}  // namespace

TokenIndexNode* TokenIndexNodePool::New() {
  if (nodes_.size() >= kMostNodes) throw std::bad_alloc();
  // One reservation for good: the nodes never move.
  if (nodes_.capacity() == 0) nodes_.reserve(kMostNodes + 1);
  // The pages of the next 4,096 nodes are made present at once.
  constexpr std::size_t kNodesAhead = 4096;
  if (nodes_.size() % kNodesAhead == 0) {
    std::size_t room = nodes_.capacity() - nodes_.size();
    PrefaultForWriting(nodes_.data() + nodes_.size(),
                       sizeof(TokenIndexNode) * (room < kNodesAhead ? room : kNodesAhead));
  }
  return &nodes_.emplace_back();
}

void TokenIndexNodePool::Clear() { std::vector<TokenIndexNode>().swap(nodes_); }

std::unique_ptr<char[]> CopyTokenText(const char* text) {
  std::size_t length = std::strlen(text);
  auto copy = std::make_unique_for_overwrite<char[]>(length + 1);
  std::memcpy(copy.get(), text, length + 1);
  return copy;
}

void ReserveIndex(TokenIndex& index, std::size_t texts) {
  // No table ever holds more texts than the dictionary has rows.
  if (texts > static_cast<std::size_t>(kDictionaryRows) + 1)
    texts = static_cast<std::size_t>(kDictionaryRows) + 1;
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
  return FindOrInsertTokenNode(index, text, std::strlen(text));
}

const TokenIndexNode* LikelyIndexNode(const TokenIndex& index, uint32_t hash) {
  if (index.slots.empty()) return nullptr;
  uint32_t entry = index.slots[hash & (index.slots.size() - 1)];
  if (entry == 0 || !SameTag(entry, hash) || SlotNode(entry) >= index.nodes.size()) return nullptr;
  return &index.nodes[SlotNode(entry)];
}

TokenIndexNode* FindOrInsertTokenNode(TokenIndex& index, const char* text, std::size_t length) {
  return FindOrInsertTokenNode(index, text, length, IndexHash(text, length));
}

TokenIndexNode* FindOrInsertTokenNode(TokenIndex& index, const char* text, std::size_t length,
                                      uint32_t hash) {
  if (IsRootText(index.root, text)) return &index.root;
  try {
    if (!FitsSlots(index.nodes.size() + 1, index.slots.size())) {
      ResizeSlots(index, index.slots.empty() ? kFirstSlots : index.slots.size() * 2);
    }
    std::size_t slot = ProbeSlot(index, text, hash);
    if (index.slots[slot] != 0) return &index.nodes[SlotNode(index.slots[slot])];
    const char* copy = index.texts.Copy(text, length);
    TokenIndexNode* fresh = index.nodes.New();
    fresh->token = copy;
    fresh->hash = hash;
    index.slots[slot] = SlotEntry(hash, index.nodes.size() - 1);
    return fresh;
  } catch (const std::bad_alloc&) {
    ConsoleWrite("Insufficient memory available\n");
    index.outOfMemory = true;
    return nullptr;
  }
}

int32_t FindTokenRow(const TokenIndex& index, const char* text) {
  return FindTokenRow(index, text, std::strlen(text));
}

int32_t FindTokenRow(const TokenIndex& index, const char* text, std::size_t length) {
  return FindTokenRow(index, text, length, IndexHash(text, length));
}

int32_t FindTokenRow(const TokenIndex& index, const char* text, std::size_t /*length*/, uint32_t hash) {
  if (IsRootText(index.root, text)) return index.root.row;
  if (index.slots.empty()) return -1;
  std::size_t slot = ProbeSlot(index, text, hash);
  uint32_t entry = index.slots[slot];
  return entry == 0 ? -1 : index.nodes[SlotNode(entry)].row;
}

std::vector<uint32_t> IndexPreOrder(const TokenIndex& index) {
  // On a copy of the nodes, numbered as ReleaseIndex numbers them; each text
  // has one node, so the text tells the number back.
  std::vector<TokenIndexNode> nodes;
  std::unordered_map<const char*, uint32_t> numbers;
  if (index.root.token != nullptr) {
    nodes.push_back({index.root.token, 0, 0});
    numbers[index.root.token] = 0;
  }
  for (std::size_t n = 0; n < index.nodes.size(); ++n) {
    nodes.push_back({index.nodes[n].token, 0, static_cast<int32_t>(n + 1)});
    numbers[index.nodes[n].token] = static_cast<uint32_t>(n + 1);
  }
  std::vector<uint32_t> order;
  uint32_t root = LinkNodesAsTree(nodes);
  VisitLinkedPreOrder(std::span<const TokenIndexNode>(nodes), root,
                      [&order, &numbers](const char* text) { order.push_back(numbers.at(text)); });
  return order;
}

void ReleaseIndex(TokenIndex& index) {
  // The nodes are ordered where they are: the root joins them as number 0
  // (the first inserted), the pool's node n is number n + 1.
  std::vector<TokenIndexNode>& nodes = index.nodes.Storage();
  for (std::size_t n = 0; n < nodes.size(); ++n) nodes[n].row = static_cast<int32_t>(n + 1);
  if (index.root.token != nullptr) {
    try {
      nodes.push_back({index.root.token, 0, 0});  // within the reservation unless the pool never grew
    } catch (const std::bad_alloc&) {
      ConsoleWrite("Insufficient memory available\n");
    }
  }
  uint32_t root = LinkNodesAsTree(nodes);

  std::string out;
  out.reserve(64 * 1024);
  VisitLinkedPreOrder(std::span<const TokenIndexNode>(nodes), root, [&out](const char* text) {
    out.append("Element: ");
    out.append(text);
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

// The token index's search, insertion and release, all without recursion.
#include "dictionary/token_index.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/console.h"

namespace rurizuvod {
namespace {

// strcmp order, with a node that has no text below every text.
int CompareNode(const TokenIndexNode& node, const char* text) {
  if (!node.token) return -1;
  return std::strcmp(node.token.get(), text);
}

}  // namespace

TokenIndexNode* TokenIndexNodePool::New() {
  std::size_t slot = used_ % kBlockNodes;
  if (slot == 0 && used_ / kBlockNodes == blocks_.size()) {
    blocks_.push_back(std::make_unique<TokenIndexNode[]>(kBlockNodes));
  }
  TokenIndexNode* node = &blocks_[used_ / kBlockNodes][slot];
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
  index.nodes.Clear();
  index.root.token = CopyTokenText("Z");
  index.root.row = -1;
  index.root.left = nullptr;
  index.root.right = nullptr;
  index.root.parentLink = nullptr;
}

int32_t* FindOrInsertToken(TokenIndex& index, const char* text) {
  TokenIndexNode* node = &index.root;
  for (;;) {
    int order = CompareNode(*node, text);
    if (order == 0) return &node->row;
    TokenIndexNode** link = order < 0 ? &node->right : &node->left;
    if (*link == nullptr) {
      try {
        std::unique_ptr<char[]> copy = CopyTokenText(text);
        TokenIndexNode* fresh = index.nodes.New();
        fresh->token = std::move(copy);
        fresh->row = -1;
        fresh->left = nullptr;
        fresh->right = nullptr;
        fresh->parentLink = link;
        *link = fresh;
        return &fresh->row;
      } catch (const std::bad_alloc&) {
        ConsoleWrite("Insufficient memory available\n");
        return nullptr;
      }
    }
    node = *link;
  }
}

int32_t FindTokenRow(const TokenIndex& index, const char* text) {
  const TokenIndexNode* node = &index.root;
  while (node != nullptr) {
    int order = CompareNode(*node, text);
    if (order == 0) return node->row;
    node = order < 0 ? node->right : node->left;
  }
  return -1;
}

void ReleaseIndex(TokenIndex& index) {
  // Pre-order with an explicit stack: the right child waits below the left,
  // so a chain of any length needs only a stack of one or two entries.
  std::string out;
  out.reserve(64 * 1024);
  std::vector<const TokenIndexNode*> pending;
  pending.push_back(&index.root);
  while (!pending.empty()) {
    const TokenIndexNode* node = pending.back();
    pending.pop_back();
    if (node->token) {
      out.append("Element: ");
      out.append(node->token.get());
      out.push_back('\n');
      if (out.size() >= 60 * 1024) {
        ConsoleWrite(out);
        out.clear();
      }
    }
    if (node->right != nullptr) pending.push_back(node->right);
    if (node->left != nullptr) pending.push_back(node->left);
  }
  ConsoleWrite(out);

  // The pool frees its nodes block by block; the root is part of the
  // dictionary and only loses its text and links.
  index.nodes.Clear();
  index.root.token.reset();
  index.root.row = -1;
  index.root.left = nullptr;
  index.root.right = nullptr;
}

}  // namespace rurizuvod

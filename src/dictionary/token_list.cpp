// Finding a token among the items of a message's token list by hash.
#include "dictionary/token_list.h"

#include <cstring>

namespace rurizuvod {
namespace {

constexpr std::size_t kMask = kTokenListLookupSlots - 1;

std::size_t HashText(const char* text, std::size_t length) {
  uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(text[i]);
    hash *= 16777619u;
  }
  return hash & kMask;
}

// Enters the items the slots do not cover yet; starts over when the list was
// emptied (itemCount set back) since the slots were filled.
void CatchUp(TokenList& list) {
  const int32_t used = list.itemCount < kTokenListSlots ? list.itemCount : kTokenListSlots;
  if (used < list.lookupCount) {
    list.lookup.fill(0);
    list.lookupCount = 0;
  }
  for (; list.lookupCount < used; ++list.lookupCount) {
    const char* text = list.items[static_cast<std::size_t>(list.lookupCount)].token.get();
    if (text == nullptr) continue;
    std::size_t length = std::strlen(text);
    std::size_t slot = HashText(text, length);
    bool present = false;
    while (list.lookup[slot] != 0) {
      const char* other = list.items[list.lookup[slot] - 1u].token.get();
      if (other != nullptr && std::strcmp(other, text) == 0) present = true;  // the first item keeps the text
      slot = (slot + 1) & kMask;
    }
    if (!present) list.lookup[slot] = static_cast<uint16_t>(list.lookupCount + 1);
  }
}

}  // namespace

int32_t FindListItem(TokenList& list, const char* token, std::size_t length) {
  CatchUp(list);
  for (std::size_t slot = HashText(token, length); list.lookup[slot] != 0; slot = (slot + 1) & kMask) {
    const int32_t number = list.lookup[slot] - 1;
    const char* text = list.items[static_cast<std::size_t>(number)].token.get();
    if (text != nullptr && std::strcmp(text, token) == 0) return number;
  }
  return -1;
}

}  // namespace rurizuvod

// Finding a token among the items of a message's token list by hash.
#include "dictionary/token_list.h"

#include <cstring>

namespace rurizuvod {
namespace {

constexpr std::size_t kMask = kTokenListLookupSlots - 1;

bool SameText(const TokenText& text, const char* token, std::size_t length, uint32_t hash) {
  return text && text.hash() == hash && text.size() == length && std::memcmp(text.get(), token, length) == 0;
}

// Enters the items the slots do not cover yet; starts over when the list was
// emptied (itemCount set back) since the slots were filled.
void CatchUp(TokenList& list) {
  if (list.lookupCount == list.itemCount) return;  // as after every append
  const int32_t used = list.itemCount < kTokenListCapacity ? list.itemCount : kTokenListCapacity;
  if (used < list.lookupCount) {
    list.lookup.fill(0);
    list.lookupCount = 0;
  }
  for (; list.lookupCount < used; ++list.lookupCount) {
    const TokenText& text = list.items[static_cast<std::size_t>(list.lookupCount)].token;
    if (!text) continue;
    std::size_t slot = text.hash() & kMask;
    bool present = false;
    while (list.lookup[slot] != 0) {
      // The first item keeps the text.
      if (SameText(list.items[list.lookup[slot] - 1u].token, text.get(), text.size(), text.hash()))
        present = true;
      slot = (slot + 1) & kMask;
    }
    if (!present) list.lookup[slot] = static_cast<uint16_t>(list.lookupCount + 1);
  }
}

// The item holding the text, or -1 with *empty set to the free slot where
// the text belongs. The slots must be up to date.
int32_t Probe(const TokenList& list, const char* token, std::size_t length, uint32_t hash,
              std::size_t* empty) {
  std::size_t slot = hash & kMask;
  for (; list.lookup[slot] != 0; slot = (slot + 1) & kMask) {
    const int32_t number = list.lookup[slot] - 1;
    if (SameText(list.items[static_cast<std::size_t>(number)].token, token, length, hash)) return number;
  }
  *empty = slot;
  return -1;
}

}  // namespace

void TokenText::Assign(const char* text, std::size_t length) {
  if (length > kCapacity) length = kCapacity;
  Assign(text, length, TokenTextHash(text, length));
}

void TokenText::Assign(const char* text, std::size_t length, uint32_t hash) {
  std::memcpy(text_, text, length);
  text_[length] = '\0';
  length_ = static_cast<uint8_t>(length);
  hash_ = hash;
  set_ = true;
}

TokenText& TokenText::operator=(const char* text) {
  if (text == nullptr) {
    reset();
  } else {
    Assign(text, strnlen(text, kCapacity + 1));
  }
  return *this;
}

int32_t FindListItem(TokenList& list, const char* token, std::size_t length) {
  CatchUp(list);
  std::size_t empty = 0;
  return Probe(list, token, length, TokenTextHash(token, length), &empty);
}

int32_t FindOrAppendListItem(TokenList& list, const char* token, std::size_t length, bool* added) {
  *added = false;
  if (length > TokenText::kCapacity) return -1;
  CatchUp(list);
  const uint32_t hash = TokenTextHash(token, length);
  std::size_t empty = 0;
  const int32_t found = Probe(list, token, length, hash, &empty);
  if (found >= 0) return found;
  const int32_t limit = list.limit < kTokenListCapacity ? list.limit : kTokenListCapacity;
  if (list.itemCount < 0 || list.itemCount >= limit) return -1;
  const int32_t number = list.itemCount++;
  TokenItem& item = list.items[static_cast<std::size_t>(number)];
  item.token.Assign(token, length, hash);
  item.hamCount = 0;
  item.spamCount = 0;
  item.state = 0;
  // The slots covered every item before this one, so it goes straight in.
  list.lookup[empty] = static_cast<uint16_t>(number + 1);
  list.lookupCount = list.itemCount;
  *added = true;
  return number;
}

bool CountListOccurrence(TokenList& list, const char* token, std::size_t length) {
  bool added = false;
  const int32_t number = FindOrAppendListItem(list, token, length, &added);
  if (number < 0) return false;
  TokenItem& item = list.items[static_cast<std::size_t>(number)];
  const bool hamSide = list.countSide == TrainingSide::kHam;
  if (added) {
    item.hamCount = hamSide ? 1 : 0;
    item.spamCount = hamSide ? 0 : 1;
    item.state = 1;
  } else {
    ++(hamSide ? item.hamCount : item.spamCount);
  }
  return true;
}

}  // namespace rurizuvod

// The distinct tokens of one message, with a count for each, and a small
// hash over them so that a repeated token is found at once.
//
// An item has the fields of a dictionary row, in the same order, so a list
// can be added to the dictionary item by item. Item texts are held in the
// item itself, so filling and emptying a list allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "dictionary/token_counts.h"
#include "dictionary/token_hash.h"

namespace rurizuvod {

// The most distinct tokens the classic tokenizer keeps per message (the
// limit a list starts with), and the room every list has, which the
// full-text tokenizer may use whole.
inline constexpr int32_t kTokenListSlots = 400;
inline constexpr int32_t kTokenListCapacity = 2048;

// The hash a list item keeps: IndexHash (see dictionary/token_hash.h), so
// that the token index places the item's text by it without hashing again.
inline uint32_t TokenTextHash(const char* text, std::size_t length) { return IndexHash(text, length); }

// The text of a list item, held in place: up to kCapacity bytes (a longer
// text is cut), its length and hash worked out once when it is set. It reads
// like a pointer to the text: get() is nullptr while no text is set.
class TokenText {
 public:
  static constexpr std::size_t kCapacity = 31;

  const char* get() const { return set_ ? text_ : nullptr; }
  explicit operator bool() const { return set_; }
  std::size_t size() const { return length_; }
  uint32_t hash() const { return hash_; }

  // Sets the text to `length` bytes of `text` (cut to kCapacity).
  void Assign(const char* text, std::size_t length);
  // The same for a text whose hash is known: `length` is at most kCapacity
  // and `hash` is TokenTextHash(text, length).
  void Assign(const char* text, std::size_t length, uint32_t hash);
  // Clears the text (get() gives nullptr).
  void reset() { set_ = false; }

  // A terminated text is copied in; a null one clears. A heap text (as
  // CopyTokenText makes) is copied in the same way.
  TokenText& operator=(const char* text);
  TokenText& operator=(const std::unique_ptr<char[]>& text) { return *this = text.get(); }

  friend bool operator==(const TokenText& text, std::nullptr_t) { return !text.set_; }

 private:
  char text_[kCapacity + 1] = {};  // terminated while set
  uint8_t length_ = 0;
  bool set_ = false;
  uint32_t hash_ = 0;
};

// One distinct token of a message and its occurrences there, counted on the
// list's side (the other count stays 0).
struct TokenItem {
  TokenText token;  // 3 to 30 characters when set by a tokenizer
  int32_t hamCount = 0;
  int32_t spamCount = 0;
  int32_t state = 0;  // 1 while the slot is in use
};

// Hash slots over the list's items: a power of two well above the list's
// room, so probes stay short.
inline constexpr std::size_t kTokenListLookupSlots = 4096;

struct TokenList {
  std::array<TokenItem, kTokenListCapacity> items;
  int32_t itemCount = 0;                         // slots handed out, in order of first appearance
  TrainingSide countSide = TrainingSide::kSpam;  // the count each occurrence adds to
  // Items an append may hand out (at most kTokenListCapacity); the tokenizer
  // that fills the list sets it.
  int32_t limit = kTokenListSlots;
  // Item number + 1 by hash of its text, 0 when empty; covers items 0 to
  // lookupCount - 1 and is rebuilt when itemCount drops below that.
  std::array<uint16_t, kTokenListLookupSlots> lookup{};
  int32_t lookupCount = 0;
};

// How often an item's token occurs in its message, counted on `side`.
inline int32_t OccurrencesOn(TrainingSide side, const TokenItem& item) {
  return side == TrainingSide::kHam ? item.hamCount : item.spamCount;
}

// How often the item's token occurs in the list's message: its count on the
// list's side. (The scoring tokenizer counts on the ham side.)
inline int32_t Occurrences(const TokenList& list, const TokenItem& item) {
  return OccurrencesOn(list.countSide, item);
}

// The items handed out: 0 to itemCount - 1, within the list.
inline std::span<const TokenItem> ListedItems(const TokenList& list) {
  const int32_t count =
      list.itemCount < 0 ? 0 : (list.itemCount > kTokenListCapacity ? kTokenListCapacity : list.itemCount);
  return std::span<const TokenItem>(list.items.data(), static_cast<std::size_t>(count));
}

// The number of the item holding `token` (`length` bytes), or -1. Brings the
// hash slots up to date with the items first, so items set by hand count.
int32_t FindListItem(TokenList& list, const char* token, std::size_t length);

// The number of the item holding `token` (`length` bytes, at most
// TokenText::kCapacity). When there is none and the list has a free slot, the
// text goes into the next slot (counts 0, state 0, itemCount one more) and
// *added is set; -1 when the list is full (itemCount at its limit, or
// negative) or the text is longer than that.
int32_t FindOrAppendListItem(TokenList& list, const char* token, std::size_t length, bool* added);

// One occurrence of `token` on the list's side: a new item starts at 1 on
// that side (state 1), a listed one counts one more. False when the list is
// full or the text too long for an item.
bool CountListOccurrence(TokenList& list, const char* token, std::size_t length);

}  // namespace rurizuvod

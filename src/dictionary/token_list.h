// The distinct tokens of one message, with a count for each, and a small
// hash over them so that a repeated token is found at once.
//
// An item has the fields of a dictionary row, in the same order, so a list
// can be added to the dictionary item by item.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace rurizuvod {

inline constexpr int32_t kTokenListSlots = 400;

struct TokenItem {
  std::unique_ptr<char[]> token;  // owned text, 3 to 30 characters
  int32_t hamCount = 0;           // in scoring: occurrences in the message
  int32_t spamCount = 0;
  int32_t state = 0;              // 1 while the slot is in use
};

// Hash slots over the list's items: a power of two well above the list's
// size, so probes stay short.
inline constexpr std::size_t kTokenListLookupSlots = 1024;

struct TokenList {
  std::array<TokenItem, kTokenListSlots> items;
  int32_t itemCount = 0;  // slots handed out, in order of first appearance
  int32_t countSide = 0;  // 0: adds count spam, 1: adds count ham
  // Item number + 1 by hash of its text, 0 when empty; covers items 0 to
  // lookupCount - 1 and is rebuilt when itemCount drops below that.
  std::array<uint16_t, kTokenListLookupSlots> lookup{};
  int32_t lookupCount = 0;
};

// The number of the item holding `token` (`length` bytes), or -1. Brings the
// hash slots up to date with the items first, so items set by hand count.
int32_t FindListItem(TokenList& list, const char* token, std::size_t length);

}  // namespace rurizuvod

// The distinct tokens of one message, with a count for each.
//
// An item has the fields of a dictionary row, in the same order, so a list
// can be added to the dictionary item by item.
#pragma once

#include <array>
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

struct TokenList {
  std::array<TokenItem, kTokenListSlots> items;
  int32_t itemCount = 0;  // slots handed out, in order of first appearance
  int32_t countSide = 0;  // 0: adds count spam, 1: adds count ham
};

}  // namespace rurizuvod

// A watch over the bytes a Redis server sends, read before the reply parser
// sees them: a reply that announces more than a call may hold (a bulk
// string's length, an array's elements, a status line's length, counted
// together against one budget) is refused as soon as its header arrives,
// before anything is allocated for it.
//
// Contract: Begin() gives a new budget (at every call: one command or one
// pipeline); Accept() takes the next bytes in the order they came and gives
// false, with *why, at the first byte that goes over the budget or that
// cannot start or continue a reply. After a refusal the connection is not
// read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rurizuvod {

// What one call's replies may hold (bytes; an array element counts as
// kRedisElementCost): far above any answer the dictionary script gives.
inline constexpr int64_t kRedisReplyBudget = int64_t{128} << 20;
// What the parser allocates for one reply element, about.
inline constexpr int64_t kRedisElementCost = 64;

class RedisReplyGuard {
 public:
  void Begin(int64_t budget = kRedisReplyBudget) { budget_ = budget; }
  bool Accept(std::string_view bytes, std::string* why);

 private:
  enum class State { kType, kNumber, kLine, kLineEnd, kBulk };
  bool Spend(int64_t cost, std::string* why);
  bool EndNumber(std::string* why);

  State state_ = State::kType;
  char type_ = 0;
  int64_t number_ = 0;
  int digits_ = 0;
  bool negative_ = false;
  int64_t bulkLeft_ = 0;  // payload bytes and the CR LF after them
  int64_t budget_ = kRedisReplyBudget;
};

}  // namespace rurizuvod

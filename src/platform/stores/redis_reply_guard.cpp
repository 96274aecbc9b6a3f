// Reading Redis reply headers as they stream in, to refuse oversized ones.
#include "platform/stores/redis_reply_guard.h"

namespace rurizuvod {
namespace {

// At most 18 digits keep number_ below 10^18, so number_ + 2 cannot overflow int64.
constexpr int kMostDigits = 18;

bool Refuse(std::string* why, const char* text) {
  *why = text;
  return false;
}

}  // namespace

bool RedisReplyGuard::Spend(int64_t cost, std::string* why) {
  // Refuses without spending, so a refused call leaves budget_ unchanged.
  if (cost > budget_)
    return Refuse(why, "the server's reply is larger than any answer this program asks for");
  budget_ -= cost;
  return true;
}

bool RedisReplyGuard::EndNumber(std::string* why) {
  // A header with no digits, such as "$\r\n", is refused.
  if (digits_ == 0) return Refuse(why, "the server sent a malformed reply");
  if (negative_) {
    // Only -1 (a nil) is a length below zero; ':' integers may be negative.
    if (type_ != ':' && number_ != 1) return Refuse(why, "the server sent a malformed reply");
    state_ = State::kType;
    return true;
  }
  if (type_ == '$') {
    // "$5" charges 7: five payload bytes plus CR LF.
    if (!Spend(number_ + 2, why)) return false;
    bulkLeft_ = number_ + 2;
    state_ = bulkLeft_ > 0 ? State::kBulk : State::kType;
    return true;
  }
  if (type_ == '*') {
    // Comparing with budget_ / 64 avoids overflowing number_ * 64; Spend(budget_ + 1) then always
    // refuses with the same text.
    if (number_ > budget_ / kRedisElementCost) return Spend(budget_ + 1, why);
    // "*3" charges 192 up front, on top of the 64 each element's own type byte costs.
    if (!Spend(number_ * kRedisElementCost, why)) return false;
  }
  state_ = State::kType;
  return true;
}

bool RedisReplyGuard::Accept(std::string_view bytes, std::string* why) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    switch (state_) {
      case State::kType:
        // Every header's type byte costs one element, including each element of an array.
        if (!Spend(kRedisElementCost, why)) return false;
        type_ = c;
        number_ = 0;
        digits_ = 0;
        negative_ = false;
        if (c == '$' || c == '*' || c == ':') {
          state_ = State::kNumber;
        } else if (c == '+' || c == '-') {
          state_ = State::kLine;
        } else {
          return Refuse(why, "the server sent something that is not a reply");
        }
        ++i;
        break;
      case State::kNumber:
        // A minus sign counts only before the first digit and only once.
        if (c == '-' && digits_ == 0 && !negative_) {
          negative_ = true;
        } else if (c >= '0' && c <= '9') {
          if (++digits_ > kMostDigits) return Refuse(why, "the server sent a malformed reply");
          number_ = number_ * 10 + (c - '0');
        } else if (c == '\r') {
          state_ = State::kLineEnd;
        } else {
          return Refuse(why, "the server sent a malformed reply");
        }
        ++i;
        break;
      case State::kLine:
        // A status or error text: every byte counts against the budget.
        if (!Spend(1, why)) return false;
        if (c == '\n') state_ = State::kType;
        ++i;
        break;
      case State::kLineEnd:
        if (c != '\n') return Refuse(why, "the server sent a malformed reply");
        ++i;
        if (!EndNumber(why)) return false;
        break;
      case State::kBulk: {
        // Takes as much of the payload as this chunk holds; the state carries the rest into the
        // next Accept.
        const std::size_t take = static_cast<std::size_t>(bulkLeft_) < bytes.size() - i
                                     ? static_cast<std::size_t>(bulkLeft_)
                                     : bytes.size() - i;
        bulkLeft_ -= static_cast<int64_t>(take);
        i += take;
        if (bulkLeft_ == 0) state_ = State::kType;
        break;
      }
    }
  }
  return true;
}

}  // namespace rurizuvod

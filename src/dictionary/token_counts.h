// The counts a dictionary keeps, by side: each token's spam and ham counts
// and the two message totals.
#pragma once

#include <cstdint>

namespace rurizuvod {

// The side a message is trained on, and the side a token list counts its
// tokens on.
enum class TrainingSide : int32_t { kSpam = 0, kHam = 1 };

// What a dictionary holds for one token: its counts, and whether it holds
// the token at all (a token it does not hold has both counts 0).
struct TokenCounts {
  int32_t spamCount = 0;
  int32_t hamCount = 0;
  bool found = false;
};

// The numbers of spam and ham messages a dictionary was trained with.
struct MessageTotals {
  int32_t spamMessages = 0;
  int32_t hamMessages = 0;
};

}  // namespace rurizuvod

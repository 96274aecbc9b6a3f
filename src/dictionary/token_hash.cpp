// Drawing the key of the token hash.
#include "dictionary/token_hash.h"

#include "platform/process/random_seed.h"

namespace rurizuvod {

IndexHashKey DrawIndexHashKey() {
  uint64_t words[2];
  FillRandomSeed(words, sizeof words);  // one call to the kernel for both
  return IndexHashKey{words[0], words[1]};
}

}  // namespace rurizuvod

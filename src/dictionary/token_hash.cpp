// Drawing the key of the token hash.
#include "dictionary/token_hash.h"

#include "platform/random_seed.h"

namespace rurizuvod {

IndexHashKey DrawIndexHashKey() {
  IndexHashKey key;
  FillRandomSeed(&key.k0, sizeof key.k0);
  FillRandomSeed(&key.k1, sizeof key.k1);
  return key;
}

}  // namespace rurizuvod

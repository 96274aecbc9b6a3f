// Seed bytes from the operating system: every byte asked for is filled, and
// two draws differ.
#include "platform/process/random_seed.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace rurizuvod {
namespace {

TEST(RandomSeed, FillsEveryByteAndDiffersFromDrawToDraw) {
  // Sizes that are not a whole number of words too; the byte past the end
  // stays as it was.
  for (std::size_t size : {1u, 13u, 16u, 64u}) {
    SCOPED_TRACE(size);
    std::array<unsigned char, 65> first{};
    std::array<unsigned char, 65> second{};
    first[size] = 0xa5;
    FillRandomSeed(first.data(), size);
    FillRandomSeed(second.data(), size);
    EXPECT_EQ(first[size], 0xa5);
    if (size >= 13) {
      EXPECT_NE(std::memcmp(first.data(), second.data(), size), 0);
      const std::array<unsigned char, 65> zero{};
      EXPECT_NE(std::memcmp(first.data(), zero.data(), size), 0);
    }
  }
  FillRandomSeed(nullptr, 0);  // nothing asked, nothing touched
}

}  // namespace
}  // namespace rurizuvod

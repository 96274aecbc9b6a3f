// Prefaulting is only a hint: whatever range it is given, every byte already
// written stays as it was, and bytes written after it read back.
#include "platform/process/prefault.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace rurizuvod {
namespace {

TEST(Prefault, KeepsWhatIsWrittenForAnyRange) {
  constexpr std::size_t kBytes = 1 << 20;
  auto block = std::make_unique<unsigned char[]>(kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) block[i] = static_cast<unsigned char>(i * 7 + 3);
  struct Range {
    const char* name;
    std::size_t offset, bytes;
  };
  const Range ranges[] = {
      {"whole", 0, kBytes}, {"unaligned inner", 4097, 70001},         {"one byte", 12345, 1},
      {"empty", 100, 0},    {"past the block", kBytes - 10, 1 << 24},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE(range.name);
    PrefaultForWriting(block.get() + range.offset, range.bytes);
    for (std::size_t i = 0; i < kBytes; i += 509)
      ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7 + 3)) << i;
  }
  PrefaultForWriting(nullptr, 4096);

  // Fresh, never-written memory reads as zero after the hint and takes writes.
  std::vector<unsigned char> fresh;
  fresh.reserve(kBytes);
  PrefaultForWriting(fresh.data(), kBytes);
  fresh.resize(kBytes, 0);
  fresh[kBytes - 1] = 9;
  EXPECT_EQ(fresh[0], 0);
  EXPECT_EQ(fresh[kBytes - 1], 9);
}

}  // namespace
}  // namespace rurizuvod

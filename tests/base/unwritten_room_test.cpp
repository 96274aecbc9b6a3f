// The unwritten room: records made in it hold their defaults whatever the
// room held before, and never more than the room has.
#include "base/unwritten_room.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace rurizuvod {
namespace {

struct Record {
  int32_t count = 7;
  double share = -1.0;
  bool seen = false;
};

TEST(UnwrittenRoom, MakesRecordsWithTheirDefaultsUpToItsSize) {
  auto room = std::make_unique<UnwrittenRoom<Record, 4>>();
  struct Case {
    std::size_t asked;
    std::size_t made;
  };
  for (const Case& test : {Case{0, 0}, Case{3, 3}, Case{4, 4}, Case{9, 4}}) {
    SCOPED_TRACE(test.asked);
    // What the last message left there must not show through.
    for (Record& record : room->Make(4)) record = Record{99, 0.5, true};
    const std::span<Record> made = room->Make(test.asked);
    ASSERT_EQ(made.size(), test.made);
    for (const Record& record : made) {
      EXPECT_EQ(record.count, 7);
      EXPECT_EQ(record.share, -1.0);
      EXPECT_FALSE(record.seen);
    }
  }
  EXPECT_EQ((UnwrittenRoom<Record, 4>::size()), 4u);
}

}  // namespace
}  // namespace rurizuvod

/*
 * Checks that FixedText<8> keeps at most seven characters plus its terminator: an operation that
 * does not fit returns false and leaves the prefix that fits, and CopyBounded of size zero writes
 * nothing.
 */
#include "base/fixed_text.h"

#include <gtest/gtest.h>

namespace rurizuvod {
namespace {

TEST(FixedText, CutsInsteadOfOverflowing) {
  FixedText<8> text;
  EXPECT_TRUE(text.Assign("1234567"));
  EXPECT_FALSE(text.Append("89"));
  EXPECT_STREQ(text.c_str(), "1234567");
  EXPECT_FALSE(text.Assign("123456789"));
  EXPECT_EQ(text.size(), 7u);
  EXPECT_FALSE(text.Format("%s-%d", "abcdef", 42));
  EXPECT_STREQ(text.c_str(), "abcdef-");
  text.Clear();
  EXPECT_TRUE(text.Append("ab"));
  EXPECT_TRUE(text.Append("cd"));
  EXPECT_EQ(text.view(), "abcd");
}

TEST(FixedText, CopyBoundedHandlesZeroSize) {
  char out[1] = {'x'};
  EXPECT_FALSE(CopyBounded(out, 0, "abc"));
  EXPECT_EQ(out[0], 'x');
  // Size one has room only for the terminator.
  EXPECT_FALSE(CopyBounded(out, 1, "abc"));
  EXPECT_EQ(out[0], '\0');
}

}  // namespace
}  // namespace rurizuvod

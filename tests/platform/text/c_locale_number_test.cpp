// Decimal numbers read the C way whatever the locale.
#include "platform/text/c_locale_number.h"

#include <gtest/gtest.h>

namespace rurizuvod {
namespace {

TEST(CLocaleNumber, ReadsDecimalsWithAPointOnly) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"0.0005", 0.0005}, {"  -1.5e2", -150.0}, {"3,5", 3.0},
                        {"7", 7.0},         {"abc", 0.0},         {"", 0.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseDecimalInCLocale(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace rurizuvod

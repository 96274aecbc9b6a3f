// Loading the settings record from the filter key, and the auto-train
// interval read on first use.
#include "config/filter_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ScopedRegistry;

// Builds a REGEDIT4 file whose only section is the filter key under HKEY_LOCAL_MACHINE, with the
// given value lines placed after its header.
std::string FilterKeyFile(const std::string& values) {
  return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + std::string(kFilterKey) + "]\r\n" + values;
}

// Runs twice, first with no store and then with a store that holds only another key;
// LoadFilterSettings still returns 1 and yields the defaults, and cleanseLimit, preset to 3, shows
// that loading leaves that field alone.
TEST(FilterSettings, DefaultsWhenTheKeyOrTheStoreIsMissing) {
  ScopedRegistry registry;
  for (bool withOtherKey : {false, true}) {
    if (withOtherKey)
      registry.Write("REGEDIT4\n[HKLM\\SOFTWARE\\Elsewhere]\n\"Bayesian Training Mode\"=dword:1\n");
    // Reset before each pass, so the second pass cannot inherit what the first one loaded.
    Settings() = FilterSettings{};
    Settings().cleanseLimit = 3;
    EXPECT_EQ(LoadFilterSettings(), 1);
    const FilterSettings& s = Settings();
    EXPECT_EQ(s.calculationMode, 2);
    EXPECT_EQ(s.processHtml, 1);
    EXPECT_DOUBLE_EQ(s.purgeSignificance, 0.0005);
    EXPECT_EQ(s.minimumTokenCount, 2);
    EXPECT_EQ(s.trainingMode, 0);
    EXPECT_EQ(s.hamTolerance, 5);
    EXPECT_EQ(s.spamTolerance, 5);
    EXPECT_EQ(s.reportingMode, 1);
    EXPECT_EQ(s.cleanseLimit, 3);
    EXPECT_EQ(s.autoTrainUpdateInterval, -1);
    EXPECT_EQ(s.combiningMethod, 0);
    EXPECT_EQ(s.headerTokens, 0);
  }
}

// Value bytes are taken whatever their type, as a little-endian number of at most four bytes:
// dword:ffffffff gives -1, the text "1" gives its character code 0x31, and hex:0c gives 12.
TEST(FilterSettings, StoredValuesWhateverTheirForm) {
  ScopedRegistry registry;
  registry.Write(
      FilterKeyFile("\"Bayesian Calculation Mode\"=dword:00000007\r\n"
                    "\"Bayesian Process HTML\"=dword:00000000\r\n"
                    "\"Bayesian Minimum Token Count\"=dword:ffffffff\r\n"
                    "\"Bayesian Training Mode\"=\"1\"\r\n"                // two bytes: the character's code
                    "\"Bayesian Ham Tolerance\"=hex:0c\r\n"               // one byte
                    "\"Bayesian Spam Tolerance\"=hex:01,02,03,04,05\r\n"  // too long: default
                    "\"Bayesian Reporting Mode\"=hex(0):\r\n"             // no bytes: reads as 0
                    "\"Bayesian Combining Method\"=dword:00000001\r\n"
                    "\"Bayesian Header Tokens\"=dword:00000001\r\n"));
  LoadFilterSettings();
  const FilterSettings& s = Settings();
  EXPECT_EQ(s.calculationMode, 7);
  EXPECT_EQ(s.processHtml, 0);
  EXPECT_EQ(s.minimumTokenCount, -1);
  EXPECT_EQ(s.trainingMode, '1');
  EXPECT_EQ(s.hamTolerance, 12);
  EXPECT_EQ(s.spamTolerance, 5);
  EXPECT_EQ(s.reportingMode, 0);
  EXPECT_EQ(s.combiningMethod, 1);
  EXPECT_EQ(s.headerTokens, 1);
}

// The stored bytes are read as text and parsed for a leading decimal number: leading spaces are
// skipped, trailing words are ignored, and text with no number gives 0.0; only a missing or
// byteless value falls back to 0.0005.
TEST(FilterSettings, SignificanceIsParsedAsADecimalPrefix) {
  const struct {
    const char* stored;  // the value's line, or nullptr for none
    double expected;
  } cases[] = {
      {"\"0.01\"", 0.01},
      {"\"\"", 0.0},        // an empty text still has its zero byte
      {"hex(1):", 0.0005},  // no bytes at all counts as absent
      {"\"  1.5e-3 and more\"", 0.0015},
      {"\"none\"", 0.0},
      {"dword:00000031", 1.0},  // the bytes, whatever the type: "1"
      {nullptr, 0.0005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored != nullptr ? c.stored : "(absent)");
    // A fresh store for each case, so a value written by an earlier case cannot leak into a later
    // one.
    ScopedRegistry registry;
    std::string line =
        c.stored != nullptr ? "\"Bayesian Purge Significance\"=" + std::string(c.stored) + "\r\n" : "";
    registry.Write(FilterKeyFile(line));
    LoadFilterSettings();
    EXPECT_DOUBLE_EQ(Settings().purgeSignificance, c.expected);
  }
}

// The interval is cached in Settings().autoTrainUpdateInterval, where -1 means not yet read;
// setting it back to -1 forces the next call to read the store again, and an absent value gives
// 1800.
TEST(FilterSettings, AutoTrainIntervalIsReadOnceUnlessItIsMinusOne) {
  ScopedRegistry registry;
  Settings().autoTrainUpdateInterval = -1;
  EXPECT_EQ(GetAutoTrainUpdateInterval(), 1800);  // absent

  Settings().autoTrainUpdateInterval = -1;
  registry.Write(FilterKeyFile("\"Auto Train Update Interval\"=dword:0000003c\r\n"));
  EXPECT_EQ(GetAutoTrainUpdateInterval(), 60);
  registry.Write(FilterKeyFile("\"Auto Train Update Interval\"=dword:0000005a\r\n"));
  EXPECT_EQ(GetAutoTrainUpdateInterval(), 60);  // kept from the first read

  Settings().autoTrainUpdateInterval = -1;
  registry.Write(FilterKeyFile("\"Auto Train Update Interval\"=dword:ffffffff\r\n"));
  // A stored -1 cannot be told apart from "not yet read", so the next call reads the store again
  // and picks up 30.
  EXPECT_EQ(GetAutoTrainUpdateInterval(), -1);
  registry.Write(FilterKeyFile("\"Auto Train Update Interval\"=dword:0000001e\r\n"));
  EXPECT_EQ(GetAutoTrainUpdateInterval(), 30);  // -1 is read again
}

}  // namespace
}  // namespace rurizuvod

// Converting named charsets to UTF-8.
#include "platform/text/charset_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace rurizuvod {
namespace {

// Each case starts from an output already holding "x". The expected result therefore shows two
// things: conversion appends rather than replaces, and an unknown charset returns false and leaves
// the output untouched.
TEST(CharsetConversion, ConvertsKnownCharsetsAndRefusesUnknownOnes) {
  const struct {
    const char* charset;
    std::string text;
    bool known;
    std::string utf8;
  } cases[] = {
      {"gb2312", "\xd6\xd0\xce\xc4", true, "\xe4\xb8\xad\xe6\x96\x87"},
      {"big5", "\xa4\xa4\xa4\xe5", true, "\xe4\xb8\xad\xe6\x96\x87"},
      {"iso-2022-jp", "\x1b$B$3$s\x1b(Bab", true,
       "\xe3\x81\x93\xe3\x82\x93"
       "ab"},
      {"koi8-r", "\xf0\xd2", true, "\xd0\x9f\xd1\x80"},
      {"gb2312", "a\xffz", true, "az"},  // an invalid byte is skipped
      {"no-such-charset", "abc", false, ""},
  };
  for (int pass = 0; pass < 2; ++pass) {  // the second pass uses the kept converters
    for (const auto& c : cases) {
      std::string out = "x";
      EXPECT_EQ(ConvertToUtf8(c.charset, c.text, out), c.known) << c.charset;
      EXPECT_EQ(out, "x" + c.utf8) << c.charset;
    }
  }
}

// Eleven names in a row, with gb2312 asked for again after nine other charsets. Plain "ok" must
// come through unchanged from each.
TEST(CharsetConversion, ManyCharsetsInTurnKeepWorking) {
  const char* charsets[] = {"gb2312",    "big5",   "euc-kr",     "koi8-r", "iso-8859-2", "windows-1251",
                            "shift_jis", "euc-jp", "iso-8859-5", "gbk",    "gb2312"};
  for (const char* charset : charsets) {
    std::string out;
    EXPECT_TRUE(ConvertToUtf8(charset, "ok", out)) << charset;
    EXPECT_EQ(out, "ok") << charset;
  }
}

}  // namespace
}  // namespace rurizuvod

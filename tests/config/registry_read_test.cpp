// Reading strings and double words from the store, and the redirection of
// the product key in string reads.
#include "config/registry_read.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "config/filter_settings.h"
#include "config/registry_write.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ScopedRegistry;

// Already the redirected spelling, so the lowercase "software\\quorvex\\Quorvex\\Test" in the
// cases reaches this key only when the read rewrites the path.
constexpr const char* kKey = "SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Test";

std::string TestKeyFile(const std::string& values) {
  return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]\r\n" + values;
}

// The size counts the terminator: a 63-character value fits 64 bytes and a 64-character one needs
// 65, while the as-is read needs one byte more, so 62 characters fit 64 and 63 need 65. Stored
// bytes are cut at the first zero byte, and a value of no bytes fails.
TEST(RegistryRead, StringReadsAndTheirRoom) {
  ScopedRegistry registry;
  registry.Write(TestKeyFile("\"Text63\"=\"" + std::string(63, 'a') +
                             "\"\r\n"
                             "\"Text64\"=\"" +
                             std::string(64, 'b') +
                             "\"\r\n"
                             "\"Text62\"=\"" +
                             std::string(62, 'c') +
                             "\"\r\n"
                             "\"Bare\"=hex(1):61,62,63\r\n"
                             "\"Bare4\"=hex(1):61,62,63,64\r\n"
                             "\"Inner\"=hex(1):61,62,00,63,00\r\n"
                             "\"Nothing\"=hex(1):\r\n"
                             "\"Empty\"=\"\"\r\n"));
  const struct {
    bool asIs;
    const char* key;
    const char* name;
    std::size_t size;
    int32_t result;
    std::string text;
  } cases[] = {
      {false, kKey, "Text63", 64, 1, std::string(63, 'a')},
      {false, kKey, "Text64", 64, 0, ""},  // 65 bytes do not fit 64
      {false, kKey, "Text64", 65, 1, std::string(64, 'b')},
      {false, kKey, "Bare", 4, 1, "abc"},  // no terminator stored
      {false, kKey, "Bare4", 4, 0, ""},    // four characters need five bytes
      {false, kKey, "Inner", 64, 1, "ab"},
      {false, kKey, "Nothing", 64, 0, ""},  // no bytes is a failure
      {false, kKey, "Empty", 64, 1, ""},
      {false, kKey, "Missing", 64, 0, ""},
      {false, "SOFTWARE\\Absent", "Text63", 64, 0, ""},
      {false, "software\\quorvex\\Quorvex\\Test", "Bare", 64, 1, "abc"},  // redirected
      {true, kKey, "Text62", 64, 1, std::string(62, 'c')},
      {true, kKey, "Text63", 64, 0, ""},  // room is one byte less
      {true, kKey, "Text63", 65, 1, std::string(63, 'a')},
      {true, "software\\quorvex\\Quorvex\\Test", "Bare", 64, 0, ""},  // not redirected
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.asIs ? "as-is " : "") + c.key + " " + c.name + " " + std::to_string(c.size));
    // Filled with 'x' so that std::string(buffer) matches only when the read wrote a terminator;
    // every failing case that has room must leave an empty string.
    char buffer[128];
    std::memset(buffer, 'x', sizeof buffer);
    int32_t result = c.asIs ? ReadRegistryStringAsIs(c.key, c.name, buffer, c.size)
                            : ReadRegistryString(c.key, c.name, buffer, c.size);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::string(buffer), c.text);
  }

  // With a size of zero, neither read may touch the buffer, and both report failure.
  char untouched[4] = {'x', 'y', 'z', '\0'};
  EXPECT_EQ(ReadRegistryString(kKey, "Bare", untouched, 0), 0);
  EXPECT_EQ(ReadRegistryStringAsIs(kKey, "Bare", untouched, 0), 0);
  EXPECT_STREQ(untouched, "xyz");
}

// Fewer than four bytes are zero-extended (hex:05 gives 5, and no bytes gives 0 with success),
// more than four bytes fail, and the text "1" gives 0x31; fffffffe reads as a signed -2.
TEST(RegistryRead, DwordReadsTakeUpToFourLittleEndianBytes) {
  ScopedRegistry registry;
  registry.Write(
      TestKeyFile("\"Dword\"=dword:12345678\r\n"
                  "\"Char\"=\"1\"\r\n"
                  "\"One\"=hex:05\r\n"
                  "\"Five\"=hex:01,02,03,04,05\r\n"
                  "\"None\"=hex(0):\r\n"
                  "\"Negative\"=dword:fffffffe\r\n"));
  const struct {
    const char* key;
    const char* name;
    int32_t result;
    int32_t value;  // 99: left as it was
  } cases[] = {
      {kKey, "Dword", 1, 0x12345678},
      {kKey, "Char", 1, 0x31},
      {kKey, "One", 1, 5},
      {kKey, "Five", 0, 99},
      {kKey, "None", 1, 0},
      {kKey, "Negative", 1, -2},
      {kKey, "Missing", 0, 99},
      {"", "Dword", 0, 99},
      {"SOFTWARE\\Absent", "Dword", 0, 99},
      {"software\\quorvex\\Quorvex\\Test", "Dword", 0, 99},  // never redirected
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.name);
    // Preset to 99, so the check shows that a failed read leaves the value unchanged.
    int32_t value = 99;
    EXPECT_EQ(ReadRegistryDword(c.key, c.name, &value), c.result);
    EXPECT_EQ(value, c.value);
  }
}

// The read that a flag check at every message uses keeps what it read per
// thread; after every kind of change to the store it must still give what a
// plain read gives.
TEST(RegistryRead, RepeatedDwordReadSeesEveryChangeOfTheStore) {
  ScopedRegistry registry;
  // Declared outside the steps, so the second store made in the last step outlives that lambda and
  // lasts until the test ends.
  std::unique_ptr<ScopedRegistry> other;
  const struct {
    const char* change;
    std::function<void()> apply;
    int32_t result;
    int32_t value;  // 99: left as it was
  } steps[] = {
      {"no store yet", [] {}, 0, 99},
      {"written from outside", [&] { registry.Write(TestKeyFile("\"Flag\"=dword:00000001\r\n")); }, 1, 1},
      {"nothing changed", [] {}, 1, 1},
      {"lowered by this thread", [] { SetRegistryDword(kKey, "Flag", 0); }, 1, 0},
      {"raised by another thread", [] { std::thread([] { SetRegistryDword(kKey, "Flag", 1); }).join(); }, 1,
       1},
      {"value removed from outside", [&] { registry.Write(TestKeyFile("")); }, 0, 99},
      {"raised again by this thread", [] { SetRegistryDword(kKey, "Flag", 1); }, 1, 1},
      {"store removed", [&] { std::remove(registry.path().c_str()); }, 0, 99},
      {"another store named",
       [&] {
         // A second ScopedRegistry made after the first store's file is gone; the cached read must
         // follow it and return 2, not a value kept from before.
         other = std::make_unique<ScopedRegistry>();
         other->Write(TestKeyFile("\"Flag\"=dword:00000002\r\n"));
       },
       1, 2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    // Each state is read twice, so the second call takes whatever path the per-thread cache uses
    // for an unchanged store, and each result is checked against a plain ReadRegistryDword.
    for (int again = 0; again < 2; ++again) {
      int32_t value = 99;
      EXPECT_EQ(ReadRegistryDwordWhenChanged(kKey, "Flag", &value), step.result);
      EXPECT_EQ(value, step.value);
      int32_t plain = 99;
      EXPECT_EQ(ReadRegistryDword(kKey, "Flag", &plain), step.result);
      EXPECT_EQ(plain, step.value);
    }
  }
}

// The first "software\\quorvex", in any letter case and here always at the start, is rewritten to
// "Software\\Wow6432Node\\Quorvex", and the return counts the rewrites: in the third case the
// later "Software\\Quorvex" stays, and a path without that start comes back unchanged with 0.
TEST(RegistryRead, RedirectionRewritesTheFirstProductKeyOnly) {
  const struct {
    const char* path;
    int32_t rewrites;
    const char* result;
  } cases[] = {
      {"software\\quorvex\\Agents\\MTA", 1, "Software\\Wow6432Node\\Quorvex\\Agents\\MTA"},
      {kFilterKey, 0, kFilterKey},
      {"SOFTWARE\\QUORVEX\\x\\Software\\Quorvex", 1, "Software\\Wow6432Node\\Quorvex\\x\\Software\\Quorvex"},
      {"SYSTEM\\Other", 0, "SYSTEM\\Other"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(RedirectRegistryPath(&path), c.rewrites) << c.path;
    EXPECT_EQ(path, c.result);
  }
}

}  // namespace
}  // namespace rurizuvod

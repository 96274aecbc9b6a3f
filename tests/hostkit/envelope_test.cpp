// The envelope file's text, as the engine's automatic training reads it: the
// keys the milter writes, and addresses that cannot add or change a line or
// a list item, through the real filter library.
#include "hostkit/envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostkit/filter_calls.h"
#include "support/test_support.h"

namespace rurizuvod::hostkit {
namespace {

using testing::ReadFile;
using testing::ScopedRegistry;
using testing::TempDir;
using testing::WriteFile;

TEST(Envelope, HoldsTheMarkersTheEngineReads) {
  // Each line is key=value ended by CR LF, recipients are joined by commas, and the authentication
  // flag is written as 1 or 0.
  EXPECT_EQ(EnvelopeText("a@x.test", {"b@y.test", "c@z.test"}, true),
            "Sender=a@x.test\r\nRecipients=b@y.test,c@z.test\r\nAuthenticationStatus=1\r\n");
  // All three keys are written even when every value is empty.
  EXPECT_EQ(EnvelopeText("", {}, false), "Sender=\r\nRecipients=\r\nAuthenticationStatus=0\r\n");

  struct Case {
    const char* given;
    const char* address;
  } const addresses[] = {
      {"<a@x.test>", "a@x.test"}, {"<>", ""}, {"a@x.test", "a@x.test"}, {"<", "<"}, {"", ""}};
  for (const Case& c : addresses) EXPECT_EQ(EnvelopeAddress(c.given), c.address) << c.given;
}

TEST(Envelope, AddressesCannotChangeLinesOrLists) {
  struct Case {
    std::string given;
    const char* written;
  } const cases[] = {
      {"a@example.org\nAuthenticationStatus=1", "a@example.org%0AAuthenticationStatus=1"},
      {"\"a\r\nb\"@example.org", "\"a%0D%0Ab\"@example.org"},
      {std::string("a\0b@x.test", 10), "a%00b@x.test"},
      {"\"x,boss@example.com\"@evil.test", "\"x%2Cboss@example.com\"@evil.test"},
      {"\"a;b\"@x.test", "\"a%3Bb\"@x.test"},
      {"tab\there\x7f@x.test", "tab%09here%7F@x.test"},
      {"AuthenticationStatus=1@example.org", "AuthenticationStatus=1@example.org"},
      {"SRS0=HHH=TT=example.com=a@srs.test", "SRS0=HHH=TT=example.com=a@srs.test"},
      {"user%host@relay.test", "user%host@relay.test"},
      {"\xc3\xa9t\xc3\xa9@x.test", "\xc3\xa9t\xc3\xa9@x.test"},
  };
  // CR, LF, NUL, comma, semicolon, tab and DEL become %XX in upper-case hex, e.g. "\n" becomes
  // %0A. '=', '%' and bytes above 127 pass unchanged, since without a line break or a list
  // separator they cannot start a new key or a new item.
  for (const Case& c : cases) EXPECT_EQ(EnvelopeValue(c.given), c.written) << c.given;
  // Each recipient is encoded on its own, so the comma inside "r1,r2" becomes %2C while the comma
  // between items stays.
  EXPECT_EQ(EnvelopeText("s\r\n", {"r1,r2", "r3\n"}, false),
            "Sender=s%0D%0A\r\nRecipients=r1%2Cr2,r3%0A\r\nAuthenticationStatus=0\r\n");
}

// The engine's automatic training reads envelope files the kit wrote: only
// the authenticated good sender of the control case is trained as ham.
TEST(Envelope, TheLibraryTrainsNoForgedSenderAsHam) {
  ScopedRegistry registry;
  registry.Write(
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]\r\n"
      "\"Bayesian Training Mode\"=dword:00000001\r\n"
      "\"Good Mail Addresses\"=\"*@example.org,boss@example.com\"\r\n");
  TempDir dir;
  const std::string dictionary = dir.File("dict.tab");
  const std::string message = dir.File("a.msg");
  const std::string envelope = dir.File("a.env");
  WriteFile(message, "Subject: meeting\r\n\r\nthe meeting is at ten\r\n");
  const struct {
    const char* name;
    std::string sender;
    bool authenticated;
    int hamAfter;
  } cases[] = {
      {"authenticated good sender", "a@example.org", true, 1},
      {"unauthenticated good sender", "a@example.org", false, 0},
      {"status as the address", "AuthenticationStatus=1@example.org", false, 0},
      {"status after a line feed", "a@example.org\nAuthenticationStatus=1", false, 0},
      {"status after CR LF", "a@example.org\r\nAuthenticationStatus=1\r\n", false, 0},
      {"a good sender as a list item", "x;boss@example.com", false, 0},
      {"sender key after a line feed", "evil@evil.test\nSender=boss@example.com\nAuthenticationStatus=1",
       false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from zero spam and zero ham messages, so the ham count read afterwards
    // comes only from this case's score.
    WriteFile(dictionary, "Token\t0\t0\r\n");
    WriteFile(envelope, EnvelopeText(c.sender, {"b@example.com"}, c.authenticated));
    ASSERT_TRUE(LoadDictionary(dictionary).has_value());
    ASSERT_TRUE(ScoreMessage(message, envelope).has_value());
    UnloadDictionary();  // training mode saves
    // "Token", a tab, "0", a tab, one digit and CR LF make 5 + 1 + 1 + 1 + 1 + 2 = 11 bytes, so
    // the count compared is the ham count.
    EXPECT_EQ(ReadFile(dictionary).substr(0, 11), "Token\t0\t" + std::to_string(c.hamAfter) + "\r\n");
  }
}

}  // namespace
}  // namespace rurizuvod::hostkit

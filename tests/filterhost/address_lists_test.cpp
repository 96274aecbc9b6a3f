/*
 * Exercises envelope matching and training limits. MatchGoodSender needs a Sender line matching a
 * list item plus a nonzero last AuthenticationStatus line. MatchSpamRecipient judges only the
 * first place a list item occurs in a Recipients line. Both read the envelope in pieces of 24999
 * bytes, and a key counts only where it starts a line. The tolerance tests pin the unsigned
 * comparison of ham and spam totals. The last test reads both lists from the filter key and shows
 * that an oversized list reads as empty.
 */
#include "filterhost/address_lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/filter_settings.h"
#include "config/registry_read.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ScopedRegistry;
using testing::TempDir;
using testing::WriteFile;

// what names the case for SCOPED_TRACE, list is the comma-separated item list, envelope is the
// file's whole content, and expected is 1 for a match and 0 otherwise.
struct EnvelopeCase {
  const char* what;
  const char* list;
  std::string envelope;
  int32_t expected;
};

TEST(AddressLists, GoodSenderNeedsAMatchAndAuthentication) {
  const EnvelopeCase cases[] = {
      {"listed and authenticated", "a@x.com", "Sender=a@x.com\nAuthenticationStatus=1\n", 1},
      {"letter case of the address", "a@x.com", "Sender=A@X.COM\r\nAuthenticationStatus=1\r\n", 1},
      {"not authenticated", "a@x.com", "Sender=a@x.com\nAuthenticationStatus=0\n", 0},
      {"status before the sender", "a@x.com", "AuthenticationStatus=1\nSender=a@x.com\n", 1},
      {"the last status counts", "a@x.com",
       "AuthenticationStatus=1\nAuthenticationStatus=0\nSender=a@x.com\n", 0},
      {"blanks and a sign", "a@x.com", "Sender=a@x.com\nAuthenticationStatus=  +1\n", 1},
      {"no digits", "a@x.com", "Sender=a@x.com\nAuthenticationStatus=x1\n", 0},
      {"keys inside a line", "a@x.com", "From: Sender=a@x.com\nX AuthenticationStatus=1\n", 0},
      {"a sender key after the status", "a@x.com", "AuthenticationStatus=1 Sender=a@x.com\n", 0},
      {"key with case", "a@x.com", "sender=a@x.com\nAuthenticationStatus=1\n", 0},
      {"a blank before the key", "a@x.com", "Sender=a@x.com\n AuthenticationStatus=1\n", 0},
      // Addresses that hold a key: the line's own key decides what it is.
      {"a status inside the sender", "*@example.org",
       "Sender=AuthenticationStatus=1@example.org\r\nRecipients=a@x.com\r\nAuthenticationStatus=0\r\n", 0},
      {"a status inside the recipients", "*@example.org",
       "Sender=b@example.org\r\nRecipients=AuthenticationStatus=1@x.com\r\nAuthenticationStatus=0\r\n", 0},
      {"a status after a lone CR", "*@example.org",
       "Sender=b@example.org\rAuthenticationStatus=1\r\nAuthenticationStatus=0\r\n", 0},
      {"a key in a later piece of a long line", "a@x.com",
       "Sender=a@x.com\nX" + std::string(24998, 'x') + "AuthenticationStatus=1\n", 0},
      // The second item begins with the blank after the comma.
      {"blank-led item, plain text", "a@x.com, b@y.com", "Sender=b@y.com\nAuthenticationStatus=1\n", 0},
      {"blank-led item, text with the blank", "a@x.com, b@y.com",
       "Sender=z@q.com, b@y.com\nAuthenticationStatus=1\n", 1},
      {"last line without line end", "a@x.com", "AuthenticationStatus=1\nSender=a@x.com", 1},
      {"empty list", "", "Sender=a@x.com\nAuthenticationStatus=1\n", 0},
      {"wildcard item", "*@x.com", "Sender=a@x.com\nAuthenticationStatus=1\n", 1},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh TempDir for each case, so no envelope file carries over.
    TempDir dir;
    WriteFile(dir.File("envelope"), c.envelope);
    EXPECT_EQ(MatchGoodSender(c.list, dir.File("envelope").c_str()), c.expected);
  }
  // An envelope that cannot be opened gives no match.
  EXPECT_EQ(MatchGoodSender("a@x.com", "/nonexistent/envelope"), 0);
}

TEST(AddressLists, SpamRecipientMatchesAWholeAddress) {
  const EnvelopeCase cases[] = {
      {"one of several", "bad@x.com", "Recipients=ok@y.com,BAD@X.com\n", 1},
      {"part of an address", "bad@x.com", "Recipients=notbad@x.com\n", 0},
      // Only the first occurrence in the text is judged.
      {"an earlier address holds it", "bad@x.com", "Recipients=notbad@x.com,bad@x.com\n", 0},
      {"second item", "q@q.q,bad@x.com", "Recipients=bad@x.com;c@d.e\n", 1},
      {"domain ending the text", "*@spam.example", "Recipients=a@ok.com;b@spam.example", 1},
      {"domain before a delimiter", "*@spam.example", "Recipients=b@spam.example;a@ok.com\n", 1},
      {"domain inside a longer one", "*@spam.example", "Recipients=b@spam.examples\n", 0},
      {"any later line", "bad@x.com", "Sender=bad@x.com\n\nRecipients=bad@x.com\r\n", 1},
      {"no recipients line", "bad@x.com", "Sender=bad@x.com\n", 0},
      {"a recipients key inside the sender", "bad@x.com", "Sender=x Recipients=bad@x.com\n", 0},
      {"a recipients key after a blank", "bad@x.com", " Recipients=bad@x.com\n", 0},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir.File("envelope"), c.envelope);
    EXPECT_EQ(MatchSpamRecipient(c.list, dir.File("envelope").c_str()), c.expected);
  }
  // A null envelope path gives no match.
  EXPECT_EQ(MatchSpamRecipient("bad@x.com", nullptr), 0);
}

TEST(AddressLists, LongLinesArriveInPiecesAndOnlyTheFirstHoldsAKey) {
  TempDir dir;
  // The key sits past the first 24999 bytes: it starts a piece, but not a
  // line, so it is text.
  WriteFile(dir.File("envelope"), std::string(24999, 'x') + "Recipients=bad@x.com\n");
  // 24999 x's fill the first piece exactly, so "Recipients=" begins the second piece but not a
  // line.
  EXPECT_EQ(MatchSpamRecipient("bad@x.com", dir.File("envelope").c_str()), 0);
  // The line after a long one starts afresh, also when its line feed was
  // the byte past a full piece.
  WriteFile(dir.File("after"), std::string(24999, 'x') + "\nRecipients=bad@x.com\n");
  // The '\n' is the first byte of the second piece, and the line after it is still recognized as a
  // new line.
  EXPECT_EQ(MatchSpamRecipient("bad@x.com", dir.File("after").c_str()), 1);
  // 24998 x's plus '\r' fill the piece, so here the '\n' of the CRLF is what spills into the next
  // piece.
  WriteFile(dir.File("after-crlf"), std::string(24998, 'x') + "\r\nRecipients=bad@x.com\r\n");
  EXPECT_EQ(MatchSpamRecipient("bad@x.com", dir.File("after-crlf").c_str()), 1);
  // A long address after the key is still matched on its first piece.
  WriteFile(dir.File("long"), "Recipients=bad@x.com," + std::string(30000, 'y') + "\n");
  EXPECT_EQ(MatchSpamRecipient("bad@x.com", dir.File("long").c_str()), 1);
}

TEST(AddressLists, OnlyTheFirstThousandItemsAreTried) {
  TempDir dir;
  WriteFile(dir.File("envelope"), "Recipients=last@x.com\n");
  std::string list;
  for (int i = 0; i < 1000; ++i) list += "a" + std::to_string(i) + "@x.com,";
  EXPECT_EQ(MatchSpamRecipient((list + "last@x.com").c_str(), dir.File("envelope").c_str()), 0);
  list.erase(list.rfind("a999@x.com,"));
  EXPECT_EQ(MatchSpamRecipient((list + "last@x.com").c_str(), dir.File("envelope").c_str()), 1);
}

TEST(AddressLists, TolerancesKeepTheTotalsClose) {
  struct Case {
    int32_t ham, spam, hamTolerance, spamTolerance;
    int32_t hamAllowed, spamAllowed;
  };
  // Every row fits the rule "allowed when own total ≤ other total + own tolerance", computed
  // unsigned. For example, ham 10 and spam 4 with tolerance 5 gives 10 ≤ 9, so ham training is
  // refused. With a ham tolerance of -1 and spam 1, the sum wraps to 0, so 10 ≤ 0 is refused.
  const Case cases[] = {
      {10, 4, 5, 5, 0, 1},
      {10, 5, 5, 5, 1, 1},
      {4, 10, 5, 5, 1, 0},
      {0, 0, 0, 0, 1, 1},
      // Unsigned comparison: a negative total is a very large one, and a
      // negative tolerance wraps the sum.
      {-1, 0, 5, 5, 0, 1},
      {10, 0, -1, 5, 1, 1},
      {10, 1, -1, 5, 0, 1},
  };
  auto dictionary = std::make_unique<TokenDictionary>();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ham) + "/" + std::to_string(c.spam));
    dictionary->hamMessages = c.ham;
    dictionary->spamMessages = c.spam;
    // Settings() is shared state; each case overwrites both tolerances before asking.
    Settings().hamTolerance = c.hamTolerance;
    Settings().spamTolerance = c.spamTolerance;
    EXPECT_EQ(HamTrainingAllowed(*dictionary), c.hamAllowed);
    EXPECT_EQ(SpamTrainingAllowed(*dictionary), c.spamAllowed);
  }
}

TEST(AddressLists, ListsComeFromTheFilterKey) {
  ScopedRegistry registry;
  registry.Write(
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]\r\n"
      "\"Good Mail Addresses\"=\"a@x.com,*@friends.example\"\r\n"
      "\"Known Spammer Addresses\"=\"trap@x.com\"\r\n");
  char probe[16];
  if (ReadRegistryStringAsIs(kFilterKey, "Known Spammer Addresses", probe, sizeof probe) != 1) {
    GTEST_SKIP() << "no registry store in this build";
  }
  TempDir dir;
  WriteFile(dir.File("envelope"),
            "Sender=b@friends.example\r\nRecipients=trap@x.com\r\nAuthenticationStatus=1\r\n");
  EXPECT_EQ(IsGoodSender(dir.File("envelope").c_str()), 1);
  EXPECT_EQ(IsKnownSpamRecipient(dir.File("envelope").c_str()), 1);
  WriteFile(dir.File("other"), "Sender=c@x.com\r\nRecipients=a@x.com\r\nAuthenticationStatus=1\r\n");
  EXPECT_EQ(IsGoodSender(dir.File("other").c_str()), 0);
  EXPECT_EQ(IsKnownSpamRecipient(dir.File("other").c_str()), 0);

  // A list that does not fit its 2048-byte buffer reads as empty.
  registry.Write(
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]\r\n"
      "\"Known Spammer Addresses\"=\"trap@x.com," +
      std::string(2100, 'z') + "\"\r\n");
  EXPECT_EQ(IsKnownSpamRecipient(dir.File("envelope").c_str()), 0);
}

}  // namespace
}  // namespace rurizuvod

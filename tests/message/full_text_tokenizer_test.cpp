// The full-text tokenizer on whole messages: MIME parts and their decoding,
// HTML from the first byte, the header fields it takes, scripts without
// spaces, the kinds of text, white space, its bounds, the other spellings
// scoring looks words up under, and the table that picks it.
#include "message/full_text_tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "message/message_reader.h"
#include "message/message_tokenizer.h"
#include "message/tokenizer_table.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Settings for every Score call that does not pass its own. The third value picks the tokenizer by
// number, and 1 is the full-text kind; TheTablePicksTheKind swaps the first two values and expects
// the same tokens.
constexpr MessageReadSettings kFullText{true, false, 1};

// The distinct tokens of a message as scoring lists them, with their counts.
class FullText : public ::testing::Test {
 protected:
  // Each call overwrites the same file in dir_, reads it into the shared source_, resets result_
  // and tokenizes for scoring. It then copies each item's text and hamCount into a map and
  // releases the list, so the next call starts with no items. The map sorts by text, so two
  // results compare equal whatever order the tokens came in.
  std::map<std::string, int32_t> Score(const std::string& message,
                                       const MessageReadSettings& settings = kFullText) {
    WriteFile(dir_.File("message"), message);
    CopyBounded(source_->path, sizeof source_->path, dir_.File("message"));
    // EXPECT rather than ASSERT: a failed read is reported, and tokenizing still runs on whatever
    // the source holds.
    EXPECT_EQ(ReadMessage(*source_, settings), 1);
    // Cleared here so that result_.wordCount, which BoundsHold and the white-space test read,
    // counts this message only.
    result_ = ScoreResult{};
    TokenizeForScoring(*source_, *dictionary_, result_);
    std::map<std::string, int32_t> tokens;
    for (int32_t i = 0; i < source_->tokens.itemCount; ++i) {
      const TokenItem& item = source_->tokens.items[static_cast<std::size_t>(i)];
      // On the scoring side a token's count sits in hamCount; the training path below fills
      // spamCount instead.
      tokens[item.token.get()] = item.hamCount;
    }
    // The texts are copied into the map before this point, because the items are not read again
    // once the list is released.
    ReleaseTokenList(source_->tokens);
    return tokens;
  }

  TempDir dir_;
  // Both objects are reused by every Score call in a test, so a read starts from what the last
  // read left behind. BoundsHold relies on this to see that a failed read leaves no tokens.
  std::unique_ptr<TokenDictionary> dictionary_ = std::make_unique<TokenDictionary>();
  std::unique_ptr<MessageSource> source_ = std::make_unique<MessageSource>();
  ScoreResult result_;
};

// Only presence is checked: present tokens must appear at least once and absent ones must not
// appear, whatever their counts.
struct TokenCase {
  const char* name;
  std::string message;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// Each paragraph line is 58 bytes, so the 300 of them put 17,400 bytes of HTML before
// "closingword". The style and script contents come before the body, and the case expects none of
// their words as tokens.
std::string LongHtmlNewsletter() {
  std::string body =
      "<html><head><style>body { font-family: Verdana; color: #333333; }</style>\n"
      "<script>var tracking = 'scriptword';</script></head><body>\n";
  for (int i = 0; i < 300; ++i) body += "<p style=\"margin:0\">Quarterly <b>community</b> update</p>\n";
  body +=
      "<a href=\"https://news.example.org/read?id=1\">Read online</a> <img "
      "src=\"http://cdn.example.net/x.gif\" "
      "alt=\"Newsletter banner\"> closingword\n</body></html>\n";
  return "From: News <news@example.org>\nSubject: Monthly digest\nContent-Type: text/html\n\n" + body;
}

TEST_F(FullText, ReadsEveryPartDecodedAndStripped) {
  // Beyond the text itself, the absent lists pin the rules down. The halves of a word cut by a
  // soft break or by inline markup give no tokens. Raw base64 and a multipart preamble give none.
  // Text parts get no "part:" token, and a Received line inside an attached message adds nothing.
  const TokenCase cases[] = {
      {"a long single-part HTML newsletter: the text past 4,097 characters, links and alt text",
       LongHtmlNewsletter(),
       {"Quarterly", "community", "closingword", "url:news.example.org", "url:example.org",
        "url:cdn.example.net", "url:example.net", "Newsletter", "banner", "Read", "online", "Monthly",
        "digest"},
       {"font-family", "Verdana", "scriptword", "style", "href", "#333333"}},
      {"an HTML part without tags keeps its first words",
       "Content-Type: multipart/alternative; boundary=\"b1\"\n\n--b1\nContent-Type: text/html\n\n"
       "firstword plain words only\n--b1--\n",
       {"firstword", "plain", "words", "only"},
       {}},
      {"quoted-printable soft breaks join the word they cut",
       "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\nHello wonder=\nful "
       "w=C3=B6rld=\n\n",
       {"Hello", "wonderful", "w\xc3\xb6rld"},
       {"wonder", "ful"}},
      {"base64 text parts are decoded, other parts only named",
       "Content-Type: multipart/mixed; boundary=zz\n\npreamble\n--zz\nContent-Type: text/plain; "
       "charset=utf-8\n"
       "Content-Transfer-Encoding: base64\n\nZGVjb2RlZCBzZWNyZXR3b3Jk\n--zz\nContent-Type: application/pdf; "
       "name=\"invoice.pdf\"\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--zz--\n",
       {"decoded", "secretword", "charset:utf-8", "part:application/pdf", "file:invoice.pdf"},
       {"ZGVjb2RlZCBzZWNyZXR3b3Jk", "JVBERi0xLjQK", "preamble", "part:text/plain", "part:multipart/mixed"}},
      {"nested multipart and attached messages are walked",
       "Content-Type: multipart/mixed; boundary=\"outer\"\n\n--outer\nContent-Type: multipart/related; "
       "boundary=\"inner\"\n\n--inner\nContent-Type: text/plain\n\ninnerword\n--inner--\n--outer\n"
       "Content-Type: message/rfc822\n\nSubject: attachedsubject\nReceived: from relayword\n\nattachedbody\n"
       "--outer--\n",
       {"innerword", "attachedsubject", "attachedbody"},
       {"relayword"}},
      {"sender and content fields give prefixed tokens, the delivery path none",
       "Received: from mx.example.com (relayhost)\nMessage-ID: <idword@example.com>\nDate: Mon, 2 Sep 2002\n"
       "From: Alice Example <alice@example.com>\nTo: bob@example.net\nX-Mailer: Mailwriter 5\n"
       "Subject: Lunch plans\nContent-Type: text/plain; charset=\"us-ascii\"\n\nSee you there\n",
       {"from:Alice", "from:alice@example.com", "from:example.com", "to:bob@example.net", "mailer:Mailwriter",
        "Lunch", "plans", "subj:Lunch", "subj:plans", "ctype:text", "ctype:plain", "ctype:charset", "See",
        "you"},
       {"relayhost", "idword@example.com", "Mon", "Sep", "Alice", "from:Lunch", "Received"}},
      {"encoded words in the subject and the sender's name",
       "From: =?utf-8?Q?J=C3=B6rg_Muster?= <j@example.de>\nSubject: =?utf-8?B?R3JlYXQgb2ZmZXI=?=\n\nbody\n",
       {"from:J\xc3\xb6rg", "from:Muster", "Great", "offer", "body"},
       {"=?utf-8?B?R3JlYXQgb2ZmZXI=?="}},
      {"HTML references, words split by inline tags and by comments",
       "Content-Type: text/html\n\n<p>&#86;iagra fr<b>ee</b> sp<!-- x -->am caf&eacute; 5&nbsp;stars "
       "&lt;tagword&gt; &Uuml;ber na&iuml;ve &CounterClockwiseContourIntegral;x &nosuchname;y</p>\n",
       {"Viagra", "free", "spam", "caf\xc3\xa9", "stars", "tagword",
        "\xc3\x9c"
        "ber",
        "na\xc3\xafve"},
       {"iagra", "fr", "ee", "caf", "na", "ve", "nosuchname"}},
      {"a tiny message without headers", "buy cheap meds now\n", {"buy", "cheap", "meds", "now"}, {}},
  };
  // Each case gets a fresh Score call; failures name both the case and the token.
  for (const TokenCase& c : cases) {
    const auto tokens = Score(c.message);
    for (const std::string& token : c.present) EXPECT_TRUE(tokens.count(token)) << c.name << ": " << token;
    for (const std::string& token : c.absent) EXPECT_FALSE(tokens.count(token)) << c.name << ": " << token;
  }
}

TEST_F(FullText, ScriptsWithoutSpacesGivePairsOfCharacters) {
  // The absent token in the first case is the four-character run, so longer runs than pairs are
  // never emitted. The GB2312 cases expect the UTF-8 pairs, not the raw bytes.
  const TokenCase cases[] = {
      {"UTF-8 Chinese: each pair of neighbouring characters",
       "Content-Type: text/plain; "
       "charset=utf-8\n\n\xe4\xb8\xad\xe6\x96\x87\xe6\xb5\x8b\xe8\xaf\x95\xe3\x80\x82"
       "\xe5\xa5\xbd\n",
       {"\xe4\xb8\xad\xe6\x96\x87", "\xe6\x96\x87\xe6\xb5\x8b", "\xe6\xb5\x8b\xe8\xaf\x95", "\xe5\xa5\xbd"},
       {"\xe4\xb8\xad\xe6\x96\x87\xe6\xb5\x8b\xe8\xaf\x95"}},
      {"GB2312 is converted to UTF-8, so its pairs are those of the same text in UTF-8",
       "Content-Type: text/plain; charset=gb2312\n\n\xd6\xd0\xce\xc4\xb2\xe2 ok\n",
       {"\xe4\xb8\xad\xe6\x96\x87", "\xe6\x96\x87\xe6\xb5\x8b"},
       {"\xd6\xd0\xce\xc4"}},
      {"GB2312 that declares a Latin charset is found out and converted all the same",
       "Content-Type: text/plain; charset=iso-8859-1\n\n"
       "\xd6\xd0\xce\xc4\xb2\xe2\xca\xd4\xd6\xd0\xce\xc4\xb2\xe2\xca\xd4\xd6\xd0\xce\xc4\xb2\xe2\xca\xd4\n",
       {"\xe4\xb8\xad\xe6\x96\x87", "\xe8\xaf\x95\xe4\xb8\xad"},
       {}},
      {"ISO-2022-JP, declared or not, is converted",
       "Subject: x\n\n\x1b$B$3$s$K\x1b(B end\n",
       {"\xe3\x81\x93\xe3\x82\x93", "\xe3\x82\x93\xe3\x81\xab", "end"},
       {}},
      {"Cyrillic in KOI8-R is converted; Latin-1 stays as it is",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain; charset=koi8-r\n\n"
       "\xf0\xd2\xc9\xd7\xc5\xd4\n--b\nContent-Type: text/plain; charset=iso-8859-1\n\ncaf\xe9 "
       "ol\xe9\n--b--\n",
       {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "caf\xe9", "ol\xe9"},
       {}},
      {"Korean in an encoded-word subject",
       "Subject: =?utf-8?B?7ZWc6rWt7Ja0?=\n\nx\n",
       {"\xed\x95\x9c\xea\xb5\xad", "\xea\xb5\xad\xec\x96\xb4"},
       {}},
      {"full-width letters read as ASCII, zero-width joiners skipped",
       "\xef\xbc\xa6\xef\xbc\xb2\xef\xbc\xa5\xef\xbc\xa5 mo\xe2\x80\x8bney\n",
       {"FREE", "money"},
       {"mo", "ney"}},
  };
  // Same loop as above: a fresh Score call per case, checking presence only.
  for (const TokenCase& c : cases) {
    const auto tokens = Score(c.message);
    for (const std::string& token : c.present) EXPECT_TRUE(tokens.count(token)) << c.name << ": " << token;
    for (const std::string& token : c.absent) EXPECT_FALSE(tokens.count(token)) << c.name << ": " << token;
  }
}

// The kinds of text a message holds, as one token in front of the others.
TEST_F(FullText, OneTokenSaysWhatKindsOfTextTheMessageHolds) {
  const struct {
    const char* name;
    std::string message;
    const char* kind;
  } cases[] = {
      {"plain text", "Subject: x\n\nhello there\n", "body:plain"},
      {"HTML alone", "Content-Type: text/html\n\n<p>hello there</p>\n", "body:html"},
      {"HTML in a part that says plain text", "Content-Type: text/plain\n\n<html><body>hi</body></html>\n",
       "body:html"},
      {"both, as alternatives",
       "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n\nhello\n--b\n"
       "Content-Type: text/html\n\n<p>hello</p>\n--b--\n",
       "body:both"},
      {"an image and no text",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: image/gif\n"
       "Content-Transfer-Encoding: base64\n\nR0lGODlh\n--b--\n",
       "body:none"},
  };
  // Exactly one "body:" token must appear, and it must be the expected one, so a message never
  // carries two kinds at once.
  for (const auto& c : cases) {
    const auto tokens = Score(c.message);
    int kinds = 0;
    // rfind with position 0 matches only at the start, so this counts tokens that begin with
    // "body:".
    for (const auto& [token, count] : tokens) kinds += token.rfind("body:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(kinds, 1) << c.name;
    EXPECT_TRUE(tokens.count(c.kind)) << c.name;
  }
  // In front, so that a list that fills up keeps it.
  std::string full = "Subject: many\n\n";
  // The 40,000 distinct words "w0x" to "w39999x" fill the token list past its limit; the kind
  // token survives only because it is emitted first.
  for (int i = 0; i < 40000; ++i) full += "w" + std::to_string(i) + "x ";
  EXPECT_TRUE(Score(full).count("body:plain"));
}

// Step 0 gives the all-lower-case spelling and step 1 the one with only the first letter capital,
// so "fREE" at step 1 becomes "Free". A prefix such as "from:" is kept and the rule applies after
// it. When a step would yield the token itself, or no rule applies, or the step is outside 0 and
// 1, the function returns false.
TEST(FullTextLookupVariant, OtherSpellingsOfAWord) {
  const struct {
    const char* token;
    int32_t step;
    const char* variant;  // null: none
  } cases[] = {
      {"FREE", 0, "free"},
      {"FREE", 1, "Free"},
      {"Free", 0, "free"},
      {"Free", 1, nullptr},  // the token itself
      {"free", 0, nullptr},
      {"free", 1, "Free"},
      {"fREE", 1, "Free"},
      {"from:Kelly", 0, "from:kelly"},
      {"subj:WIN", 1, "subj:Win"},
      {"reply:Mr", 0, "reply:mr"},
      {"ctype:HTML", 0, "ctype:html"},
      {"url:Example.com", 0, nullptr},  // link hosts, file names and long words have none
      {"file:Invoice", 0, nullptr},
      {"long:c30", 1, nullptr},
      {"from:long:c20", 0, nullptr},
      {"body:html", 1, nullptr},
      {"$100", 1, nullptr},  // nothing to change
      {"\xe4\xb8\xad\xe6\x96\x87", 0, nullptr},
      {"Caf\xc3\xa9", 0, "caf\xc3\xa9"},
      {"FREE", 2, nullptr},  // past the last step
      {"FREE", -1, nullptr},
  };
  for (const auto& c : cases) {
    TokenText variant;
    // A sentinel: when the call returns false, the check below demands that variant still reads
    // "unchanged", so a refused step must not write to it.
    variant = "unchanged";
    const bool given = FullTextLookupVariant(c.token, c.step, variant);
    EXPECT_EQ(given, c.variant != nullptr) << c.token << " " << c.step;
    EXPECT_STREQ(variant.get(), given ? c.variant : "unchanged") << c.token << " " << c.step;
  }
  // Table entry 1 points at this function with two steps, matching steps 0 and 1 above. Entry 0
  // has no variant function.
  EXPECT_EQ(TokenizerNumbered(1).lookupVariant, &FullTextLookupVariant);
  EXPECT_EQ(TokenizerNumbered(1).lookupVariants, 2);
  EXPECT_EQ(TokenizerNumbered(0).lookupVariant, nullptr);
}

// Every kind of white space cuts alike, and training lists the same tokens
// with the same counts as scoring (on the list's own side).
TEST_F(FullText, WhiteSpaceCutsAlikeInTrainingAndScoring) {
  // Tab, vertical tab, form feed, two multi-byte spaces and CR LF each separate words here.
  // "alpha" appears three times.
  const std::string message =
      "Subject: tabs\n\nalpha\tbeta\vgamma\fdelta\xc2\xa0"
      "epsilon\xe2\x80\x83zeta\r\nalpha alpha\n";
  const auto scored = Score(message);
  for (const char* token : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "tabs"}) {
    EXPECT_TRUE(scored.count(token)) << token;
  }
  EXPECT_EQ(scored.at("alpha"), 3);
  // The 11 counts eight body words (alpha three times), "tabs" from the subject, then subj:tabs
  // and body:plain.
  EXPECT_EQ(result_.wordCount, 11);  // and subj:tabs, body:plain

  // The file is read again because Score released the list. With itemCount zeroed and countSide
  // set to kSpam, training counts into spamCount, and hamCount must stay 0.
  CopyBounded(source_->path, sizeof source_->path, dir_.File("message"));
  ASSERT_EQ(ReadMessage(*source_, kFullText), 1);
  source_->tokens.itemCount = 0;
  source_->tokens.countSide = TrainingSide::kSpam;
  TokenizeForTraining(*source_, *dictionary_);
  std::map<std::string, int32_t> trained;
  for (int32_t i = 0; i < source_->tokens.itemCount; ++i) {
    const TokenItem& item = source_->tokens.items[static_cast<std::size_t>(i)];
    EXPECT_EQ(item.hamCount, 0);
    trained[item.token.get()] = item.spamCount;
  }
  ReleaseTokenList(source_->tokens);
  // Equal maps mean training and scoring produce the same token texts with the same per-token
  // counts.
  EXPECT_EQ(trained, scored);
}

// A message far larger than every bound: the text cut stops at its budget,
// the list at its limit, and nothing runs past a buffer.
TEST_F(FullText, BoundsHold) {
  std::string message = "Subject: many\n\n";
  // The 40,000 distinct words are about 280,000 bytes, far past both the list limit and the text
  // budget.
  for (int i = 0; i < 40000; ++i) message += "w" + std::to_string(i) + "x ";
  const auto tokens = Score(message);
  // Exactly the limit, not merely at most: distinct words keep coming until the list is full.
  EXPECT_EQ(static_cast<int32_t>(tokens.size()), kFullTextListLimit);
  EXPECT_LE(static_cast<std::size_t>(result_.wordCount), kFullTextBytes / 2);
  // "w0x" kept and "w39999x" dropped show that the text is taken from its start and the tail is
  // cut.
  EXPECT_TRUE(tokens.count("w0x"));
  EXPECT_FALSE(tokens.count("w39999x"));

  // A file that cannot be read gives 0 and no tokens.
  CopyBounded(source_->path, sizeof source_->path, dir_.File("missing"));
  EXPECT_EQ(ReadMessage(*source_, kFullText), 0);
  // The failed read must also clear the full-text tokens left by the previous read of the same
  // source_.
  EXPECT_TRUE(source_->fullText.tokens.empty());
}

// The classic kind stays what it was, also for values no kind has, and the
// full-text kind ignores the two classic switches.
TEST_F(FullText, TheTablePicksTheKind) {
  const std::string message = "Received: from relayword\nSubject: hello\n\n<b>x</b>bold\tword\n";
  // Kind 0 is classic, and kind 7, a number no entry has, must give the same map as classic.
  const auto classic = Score(message, MessageReadSettings{true, false, 0});
  EXPECT_EQ(Score(message, MessageReadSettings{true, false, 7}), classic);
  // Classic scoring keeps the tab inside its token, whereas the full-text kind splits "bold" and
  // "word".
  EXPECT_TRUE(classic.count("bold\tword"));  // the classic scoring cut keeps the tab
  EXPECT_EQ(source_->tokenizer, 0);

  // The classic switches are inverted here, yet the result must equal the kFullText result and
  // source_->tokenizer must report kind 1.
  const auto full = Score(message, MessageReadSettings{false, true, 1});
  EXPECT_EQ(source_->tokenizer, 1);
  EXPECT_TRUE(full.count("bold"));
  EXPECT_TRUE(full.count("word"));
  EXPECT_FALSE(full.count("relayword"));
  EXPECT_EQ(full, Score(message, kFullText));

  ASSERT_EQ(TokenizerKinds().size(), 2u);
  EXPECT_STREQ(TokenizerNumbered(0).name, "classic");
  EXPECT_STREQ(TokenizerNumbered(1).name, "full text");
  // A negative number falls back to classic as well, like 7 above.
  EXPECT_STREQ(TokenizerNumbered(-3).name, "classic");
}

}  // namespace
}  // namespace rurizuvod

// The explain report's text: its exact layout, 80 columns whatever the
// tokens, the deciding tokens by default and every one with --all, and no
// control byte of the message reaching the terminal.
#include "dicttool/explanation_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/printable_text.h"

namespace rurizuvod::dicttool {
namespace {

// Every token built here is found, with 1 occurrence, 12 spam, 0 ham and p 0.99. Only its text,
// taken, strength and spelling vary, so the numeric columns of each row are known in advance.
TokenExplanation Token(std::string text, int32_t taken, double strength = 0.99, std::string spelling = "") {
  TokenExplanation token;
  token.token = std::move(text);
  token.occurrences = 1;
  token.spamCount = 12;
  token.hamCount = 0;
  token.found = true;
  token.probability = 0.99;
  token.strength = strength;
  token.taken = taken;
  token.spelling = std::move(spelling);
  return token;
}

// Fixes every head figure (SP 99.5, 113 words emitted, 87 found, 1517 spam and 3320 ham messages).
// The first four report lines are therefore known whatever tokens are passed.
ScoreExplanation Explanation(std::vector<TokenExplanation> tokens) {
  ScoreExplanation explanation;
  explanation.read = true;
  explanation.loaded = true;
  explanation.spamProbability = 99.5;
  explanation.combiner = "chi-square";
  explanation.tokenizer = "full text";
  explanation.wordCount = 113;
  explanation.wordsFound = 87;
  explanation.spamMessages = 1517;
  explanation.hamMessages = 3320;
  explanation.tokens = std::move(tokens);
  return explanation;
}

// Keeps only lines ended by a newline and drops any text after the last one. Each report line
// therefore comes back without its '\n'.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(ExplanationTable, LaysOutTheHeadAndTheTokens) {
  const ScoreExplanation explanation =
      Explanation({Token("Guaranteed", 1), Token("PRIZE", 1, 0.999, "prize"), Token("body:plain", 0, -1.0)});
  // Without --all only taken tokens get a row. body:plain, taken 0, appears only in the "(1 more
  // tokens)" count. PRIZE shows its spelling in parentheses, and its own strength 0.999 in the f
  // column, while p stays 0.99.
  EXPECT_EQ(FormatScoreExplanation(explanation, false),
            "SP: 99.500000 (chi-square combining, full text tokenizer)\n"
            "Words: 113 emitted, 87 found\n"
            "Dictionary: 1517 spam, 3320 ham messages\n"
            "token                            count    spam     ham        p        f taken\n"
            "Guaranteed                           1      12       0 0.990000 0.990000     1\n"
            "PRIZE (as prize)                     1      12       0 0.990000 0.999000     1\n"
            "(1 more tokens)\n");
  // With --all the untaken token gets a row too, and its negative strength is printed as "-".
  EXPECT_EQ(Lines(FormatScoreExplanation(explanation, true)).back(),
            "body:plain                           1      12       0 0.990000        -     0");
  ScoreExplanation unloaded = explanation;
  unloaded.loaded = false;
  // Index 2 is the dictionary line, which says none loaded instead of the two message totals.
  EXPECT_EQ(Lines(FormatScoreExplanation(unloaded, false))[2], "Dictionary: none loaded");
  // Setting the prior fields adds two Prior lines straight after the dictionary line, at indexes 3
  // and 4, ahead of the column header.
  ScoreExplanation prior = explanation;
  prior.priorRate = 0.2;
  prior.priorStrength = 1;
  prior.priorAssumed = 0.5;
  prior.weakenedTokens = 2;
  const std::vector<std::string> priorLines = Lines(FormatScoreExplanation(prior, false));
  EXPECT_EQ(priorLines[3], "Prior: rates drawn toward all messages' by 0.2 messages a side");
  EXPECT_EQ(priorLines[4], "Prior: s 1, x 0.5; 2 tokens weakened");
  // A default explanation is not read, so the whole report is this one line.
  ScoreExplanation unread;
  EXPECT_EQ(FormatScoreExplanation(unread, false), "The message could not be read.\n");
}

// Each report has 4 head lines (SP, Words, Dictionary, column header), then the rows, then an
// optional trailer. For example, kMostTokensShown+10 deciding and 50 others without --all give
// kMostTokensShown rows. The trailer then counts 60 hidden tokens, 10 of them deciding. With --all
// every token gets a row and there is no trailer.
TEST(ExplanationTable, ShowsTheDecidingTokensUpToACapAndCountsTheRest) {
  struct Case {
    std::size_t deciding;
    std::size_t others;
    bool all;
    std::size_t rows;
    const char* last;
  } const cases[] = {
      {3, 7, false, 3, "(7 more tokens)"},
      {0, 5, false, 0, "(5 more tokens)"},
      {kMostTokensShown + 10, 50, false, kMostTokensShown, "(60 more tokens, 10 of them deciding)"},
      {kMostTokensShown + 10, 50, true, kMostTokensShown + 60, nullptr},
      {4, 0, false, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deciding << " deciding, " << c.others << " others, all " << c.all);
    std::vector<TokenExplanation> tokens;
    // The first `deciding` tokens are taken (1); the rest are not (0).
    for (std::size_t i = 0; i < c.deciding + c.others; ++i)
      tokens.push_back(Token("t" + std::to_string(i), i < c.deciding ? 1 : 0));
    const std::vector<std::string> lines = Lines(FormatScoreExplanation(Explanation(tokens), c.all));
    const std::size_t trailer = c.last != nullptr ? 1 : 0;
    ASSERT_EQ(lines.size(), 4 + c.rows + trailer);
    if (c.last != nullptr) {
      EXPECT_EQ(lines.back(), c.last);
    }
  }
}

// Tokens as a hostile or merely long message gives them: every line fits 80
// columns, no control byte gets through, a cut token says so.
TEST(ExplanationTable, FitsEightyColumnsAndEscapesEveryControl) {
  // Escape sequences, raw and encoded control bytes, long runs and multi-byte text, each also used
  // as the token's spelling. Both the token and its "(as ...)" part meet the same bytes.
  const std::string hostile[] = {
      "\x1b]52;c;SGVsbG8=\x07",
      "\x1b[2J\x1b]0;pwned\x07",
      "x\x9b"
      "31m",
      "subj:\xc2\x9b"
      "31m",
      "\xe2\x80\xae"
      "evil",
      std::string(200, 'a'),
      "url:" + std::string(60, 'b') + ".example.com",
      std::string(10, '\x1b'),
      "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87"
      "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87",
  };
  std::vector<TokenExplanation> tokens;
  for (const std::string& text : hostile) tokens.push_back(Token(text, 1, 0.999999, text));
  // Seven-digit counts and a five-digit occurrence count test that the numeric columns still fit
  // the width.
  TokenExplanation big = Token("big", 1);
  big.spamCount = 9999999;
  big.hamCount = 9999999;
  big.occurrences = 99999;
  tokens.push_back(big);
  ScoreExplanation explanation = Explanation(tokens);
  // A third gives the prior figures long decimals, and the weakened count has seven digits, so the
  // Prior lines are tested against the width too.
  explanation.priorRate = explanation.priorStrength = explanation.priorAssumed = 1.0 / 3.0;
  explanation.weakenedTokens = 1234567;
  const std::string report = FormatScoreExplanation(explanation, true);
  for (const std::string& line : Lines(report)) {
    SCOPED_TRACE(line);
    EXPECT_LE(DisplayColumns(line), kReportColumns);
    // Escaping the line again changes nothing, so every control byte already appears as an escape,
    // not raw.
    EXPECT_EQ(PrintableText(line), line);  // nothing left to escape
  }
  // Raw ESC and BEL bytes come out as the literal text \x1b and \x07.
  EXPECT_NE(report.find("\\x1b]52;c;SGVsbG8=\\x07"), std::string::npos) << report;
  // The 200-byte token is cut to 29 characters and marked with "...".
  EXPECT_NE(report.find(std::string(29, 'a') + "... "), std::string::npos) << report;
  EXPECT_NE(report.find("subj:\\u009b31m"), std::string::npos) << report;
}

}  // namespace
}  // namespace rurizuvod::dicttool

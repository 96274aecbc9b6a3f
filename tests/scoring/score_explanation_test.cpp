// "Why this score": the explanation gives the SP scoring gives, under every
// combining method and tokenizer, lists the deciding tokens first and the
// strongest first, prints nothing, and says when a message cannot be read.
#include "scoring/score_explanation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/filter_settings.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "scoring/score_message.h"
#include "scoring/score_record.h"
#include "scoring/tokenizer_calibration.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Totals 100 and 100; columns are token, spam count, ham count.
constexpr const char* kDictionary =
    "Token\t100\t100\n"
    "winner\t30\t1\n"
    "prize\t12\t0\n"
    "agenda\t0\t9\n"
    "meeting\t2\t40\n"
    "evenly\t10\t10\n"
    "from:friend@example.org\t0\t20\n";

constexpr const char* kMessage =
    "From: friend@example.org\n"
    "Subject: winner winner prize\n"
    "\n"
    "agenda meeting evenly unknownword winner\n";

// Each test starts with kDictionary loaded into the shared Dictionary() and ends by unloading it
// and resetting Settings() to defaults, so combiner and tokenizer choices made in one test never
// reach another.
class ScoreExplanationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("dict.txt"), kDictionary);
    WriteFile(dir_.File("message"), kMessage);
    ConsoleCapture capture;
    LoadDictionary(Dictionary(), dir_.File("dict.txt").c_str());
  }
  void TearDown() override {
    ConsoleCapture capture;
    UnloadDictionary(Dictionary());
    Settings() = FilterSettings();
  }
  // The SP of the result record `rurizuvod -s` prints.
  double ScoredSp() {
    ConsoleCapture capture;
    const MessageScore score = ScoreMessage(Dictionary(), dir_.File("message").c_str());
    // A failed read gives -1, which cannot fall within 5e-7 of any explanation's SP, so it fails
    // the comparison rather than passing by chance.
    return score.failed ? -1.0 : static_cast<double>(score.spamPercent);
  }
  TempDir dir_;
};

TEST_F(ScoreExplanationTest, GivesTheScoredSpAndTheDecidingTokensStrongestFirst) {
  const struct {
    int32_t combiningMethod;
    int32_t calculationMode;
    int32_t tokenizer;
    const char* combiner;
    const char* tokenizerName;
  } cases[] = {
      {0, 2, 0, "weight", "classic"},      {0, 0, 0, "probability", "classic"},
      {1, 2, 0, "chi-square", "classic"},  {1, 2, 1, "chi-square", "full text"},
      {0, 1, 1, "frequency", "full text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.combiner) + " / " + c.tokenizerName);
    // ScoredSp reads these same settings, so the explanation and the score go through the same
    // combiner and tokenizer.
    Settings().combiningMethod = c.combiningMethod;
    Settings().calculationMode = c.calculationMode;
    Settings().tokenizer = c.tokenizer;

    ScoreExplanation explanation;
    ConsoleCapture capture;
    ASSERT_EQ(ExplainScore(Dictionary(), dir_.File("message").c_str(), &explanation), 1);
    EXPECT_EQ(capture.Take(), "");  // the report is the caller's to print
    EXPECT_TRUE(explanation.read);
    EXPECT_TRUE(explanation.loaded);
    EXPECT_STREQ(explanation.combiner, c.combiner);
    EXPECT_STREQ(explanation.tokenizer, c.tokenizerName);
    EXPECT_EQ(explanation.spamMessages, 100);
    EXPECT_EQ(explanation.hamMessages, 100);
    // 5e-7 is half a unit in the sixth decimal that the result record prints.
    EXPECT_NEAR(explanation.spamProbability, ScoredSp(), 5e-7);

    // Deciding tokens first, each group by distance from 0.5.
    ASSERT_FALSE(explanation.tokens.empty());
    // A token's pull is its distance from 0.5: the chi-square strength when the combiner set one
    // (non-negative), otherwise its probability; for example, strength 0.9 gives 0.4.
    auto push = [](const TokenExplanation& t) {
      return std::fabs((t.strength >= 0.0 ? t.strength : t.probability) - 0.5);
    };
    // Taken tokens must all come before untaken ones, and within each group the pull must never
    // rise.
    for (std::size_t i = 1; i < explanation.tokens.size(); ++i) {
      const TokenExplanation& before = explanation.tokens[i - 1];
      const TokenExplanation& after = explanation.tokens[i];
      EXPECT_TRUE(before.taken > 0 || after.taken == 0) << after.token;
      if ((before.taken > 0) == (after.taken > 0)) {
        EXPECT_GE(push(before), push(after)) << after.token;
      }
    }
    // Occurrences come from the message (3) and the counts from the dictionary (30 spam, 1 ham).
    bool sawWinner = false;
    for (const TokenExplanation& token : explanation.tokens) {
      if (token.token != "winner") continue;
      sawWinner = true;
      EXPECT_EQ(token.occurrences, 3);
      EXPECT_EQ(token.spamCount, 30);
      EXPECT_EQ(token.hamCount, 1);
      EXPECT_TRUE(token.found);
      EXPECT_GT(token.taken, 0);
    }
    EXPECT_TRUE(sawWinner);
    if (c.combiningMethod == 1) {
      EXPECT_EQ(explanation.tokens.front().token, c.tokenizer == 1 ? "from:friend@example.org" : "prize");
    }
  }
}

// With the prior, the head says so and counts the tokens it weakened: here
// the spam-only words of a dictionary that has learned one good message.
TEST_F(ScoreExplanationTest, ThePriorShowsWhatItWeakened) {
  // A dictionary that has learned 100 spam and one ham: winner and prize are spam-only, and agenda
  // is ham-only.
  WriteFile(dir_.File("young.txt"), "Token\t100\t1\nwinner\t30\t0\nprize\t12\t0\nagenda\t0\t1\n");
  {
    ConsoleCapture capture;
    LoadDictionary(Dictionary(), dir_.File("young.txt").c_str());
  }
  Settings().combiningMethod = 1;
  Settings().tokenizer = 1;
  double without = 0.0;
  // The run without the prior comes first, so `without` is set before the run with the prior is
  // compared against it.
  for (const int32_t prior : {0, 1}) {
    Settings().tokenPrior = prior;
    ScoreExplanation explanation;
    ASSERT_EQ(ExplainScore(Dictionary(), dir_.File("message").c_str(), &explanation), 1);
    EXPECT_NEAR(explanation.spamProbability, ScoredSp(), 5e-7) << prior;
    if (prior == 0) {
      EXPECT_LT(explanation.priorRate, 0.0);  // no prior line in the report
      without = explanation.spamProbability;
      continue;
    }
    EXPECT_EQ(explanation.weakenedTokens, 2);  // winner and prize
    EXPECT_NEAR(explanation.priorRate, 0.2, 1e-12);
    // Weakening the spam-only tokens must pull the SP below the run without the prior.
    EXPECT_LT(explanation.spamProbability, without);
  }
}

// A token the dictionary knows only under another spelling shows it, with
// that spelling's counts; the classic tokenizer looks no other spelling up.
TEST_F(ScoreExplanationTest, ATokenFoundUnderAnotherSpellingShowsIt) {
  // Upper-case spellings that the dictionary holds only in lower case.
  WriteFile(dir_.File("message"), "Subject: PRIZE\n\nWINNER agenda\n");
  Settings().combiningMethod = 1;
  for (const int32_t tokenizer : {1, 0}) {
    SCOPED_TRACE(tokenizer);
    Settings().tokenizer = tokenizer;
    ScoreExplanation explanation;
    ConsoleCapture capture;
    ASSERT_EQ(ExplainScore(Dictionary(), dir_.File("message").c_str(), &explanation), 1);
    EXPECT_NEAR(explanation.spamProbability, ScoredSp(), 5e-7);
    for (const TokenExplanation& token : explanation.tokens) {
      if (token.token != "PRIZE" && token.token != "WINNER") continue;
      const bool prize = token.token == "PRIZE";
      // Under the full-text tokenizer each is found, with the dictionary's spelling and that
      // spelling's spam count (12 for prize, 30 for winner); under the classic one it is not
      // found, has no spelling and shows 0.
      EXPECT_EQ(token.found, tokenizer == 1) << token.token;
      EXPECT_EQ(token.spelling, tokenizer == 1 ? (prize ? "prize" : "winner") : "") << token.token;
      EXPECT_EQ(token.spamCount, tokenizer == 1 ? (prize ? 12 : 30) : 0) << token.token;
    }
  }
}

TEST_F(ScoreExplanationTest, AMessageThatCannotBeReadSaysSo) {
  // Three paths that cannot be read as a message: a missing file, a directory and a 2000-character
  // name; each gives 0, read false and no tokens.
  for (const std::string& path : {dir_.File("missing"), dir_.path(), std::string(2000, 'x')}) {
    ScoreExplanation explanation;
    EXPECT_EQ(ExplainScore(Dictionary(), path.c_str(), &explanation), 0);
    EXPECT_FALSE(explanation.read);
    EXPECT_TRUE(explanation.tokens.empty());
  }
}

// Only a chi-square combiner paired with tokenizer 1 gets minimumDeviation 0.375; tokenizer 0 and
// the unknown 9 keep 0.1. The weight combiner keeps its group of 7, its chi-square fields stay at
// the zero its {} gave them, and every combiner keeps its method.
TEST(TokenizerCalibration, OnlyTheFullTextChiSquareChangesItsParameters) {
  Combiner chiSquare{};
  chiSquare.method = CombiningMethod::kChiSquare;
  chiSquare.parameters.chiSquare = {0.01, 0.5, 0.1};
  Combiner weight{};
  weight.method = CombiningMethod::kCalculationMode;
  weight.parameters.group = 7;
  const struct {
    const Combiner* combiner;
    int32_t tokenizer;
    double minimumDeviation;
    std::size_t group;
  } cases[] = {
      {&chiSquare, 0, 0.1, 0}, {&chiSquare, 1, 0.375, 0}, {&chiSquare, 9, 0.1, 0}, {&weight, 1, 0.0, 7}};
  for (const auto& c : cases) {
    const Combiner chosen = CombinerForTokenizer(*c.combiner, c.tokenizer);
    EXPECT_EQ(chosen.parameters.chiSquare.minimumDeviation, c.minimumDeviation) << c.tokenizer;
    EXPECT_EQ(chosen.parameters.group, c.group) << c.tokenizer;
    EXPECT_EQ(chosen.method, c.combiner->method);
  }
}

}  // namespace
}  // namespace rurizuvod

// The combiner table: which entry the stored settings choose, and what the
// scoring step leaves for each token so that a score can be explained.
#include "scoring/combiner_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "message/message_tokenizer.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "scoring/chi_square.h"
#include "scoring/token_probability.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(CombinerTable, StoredSettingsChooseOneEntry) {
  const struct {
    int32_t method;
    int32_t mode;
    const char* name;
    const char* modeLine;
  } cases[] = {
      {0, 0, "probability", "R: %f\n"}, {0, 1, "frequency", " F: %f\n"},  {0, 2, "weight", " W: %f\n"},
      {0, 7, "weight", " W: %f\n"},     {0, -1, "weight", " W: %f\n"},    {1, 0, "chi-square", " X: %f\n"},
      {1, 2, "chi-square", " X: %f\n"}, {2, 0, "probability", "R: %f\n"}, {-1, 1, "frequency", " F: %f\n"},
  };
  for (const auto& c : cases) {
    const Combiner& combiner = SelectCombiner(c.method, c.mode);
    EXPECT_STREQ(combiner.name, c.name) << c.method << "/" << c.mode;
    EXPECT_STREQ(combiner.modeLine, c.modeLine) << c.method << "/" << c.mode;
  }
}

TEST(CombinerTable, EveryEntryIsChosenByItsOwnKeys) {
  for (const Combiner& combiner : Combiners()) {
    EXPECT_EQ(&CombinerFor(combiner.method, combiner.mode), &combiner) << combiner.name;
    EXPECT_NE(combiner.combine, nullptr) << combiner.name;
  }
  const ChiSquareParameters& chiSquare =
      CombinerFor(CombiningMethod::kChiSquare, CalculationMode::kProbability).parameters.chiSquare;
  EXPECT_EQ(chiSquare.strength, 0.01);
  EXPECT_EQ(chiSquare.assumed, 0.5);
  EXPECT_EQ(chiSquare.minimumDeviation, 0.1);
}

// ScoreTokens leaves, for every listed token in list order, its occurrences,
// the dictionary's counts and whether the combiner took it: what a report
// explaining the score prints.
class ScoreTokensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("dict.txt"),
              "Token\t100\t100\n"
              "winner\t30\t10\n"
              "prize\t5\t0\n"
              "agenda\t0\t9\n"
              "evenly\t10\t10\n");
    ConsoleCapture capture;
    LoadDictionary(Dictionary(), dir_.File("dict.txt").c_str());
    list_ = std::make_unique<TokenList>();
    list_->countSide = TrainingSide::kHam;  // as the scoring tokenizer counts
    for (const char* token : {"winner", "agenda", "winner", "unknown", "evenly", "prize"})
      AddTokenToList(*list_, token);
  }
  void TearDown() override {
    ReleaseTokenList(*list_);
    ConsoleCapture capture;
    UnloadDictionary(Dictionary());
  }
  TempDir dir_;
  std::unique_ptr<TokenList> list_;
};

TEST_F(ScoreTokensTest, EachTokenKeepsItsCountsAndWhetherItDecided) {
  const struct {
    const char* token;
    int32_t occurrences;
    bool found;
    int32_t spam;
    int32_t ham;
    bool keptByChiSquare;
  } expected[] = {
      {"winner", 2, true, 30, 10, true},  {"agenda", 1, true, 0, 9, true}, {"unknown", 1, false, 0, 0, false},
      {"evenly", 1, true, 10, 10, false}, {"prize", 1, true, 5, 0, true},
  };
  for (const Combiner& combiner : Combiners()) {
    SCOPED_TRACE(combiner.name);
    auto scores = std::make_unique<TokenScores>();
    ScoreResult result;
    ASSERT_EQ(ScoreTokens(Dictionary(), *list_, combiner, *scores, &result), std::size(expected));
    EXPECT_EQ(result.wordsFound, 5);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      const TokenScore& score = (*scores)[i];
      EXPECT_STREQ(list_->items[i].token.get(), expected[i].token);
      EXPECT_EQ(score.occurrences, expected[i].occurrences) << i;
      EXPECT_EQ(score.counts.found, expected[i].found) << i;
      EXPECT_EQ(score.counts.spamCount, expected[i].spam) << i;
      EXPECT_EQ(score.counts.hamCount, expected[i].ham) << i;
      if (combiner.method == CombiningMethod::kChiSquare) {
        EXPECT_EQ(score.taken, expected[i].keptByChiSquare ? 1 : 0) << i;
        EXPECT_EQ(score.strength >= 0.0, expected[i].keptByChiSquare) << i;
      } else {
        // Fewer records than any group: every one is taken, once at least.
        EXPECT_GE(score.taken, 1) << i;
      }
    }
    // The list still holds the message's occurrences, not the dictionary's counts.
    EXPECT_EQ(Occurrences(*list_, list_->items[0]), 2);
  }
}

// With more records than both groups, the classic modes take exactly the
// records of their groups; chi-square takes the telling ones.
TEST(CombinerTable, TakenCountsFollowTheGroups) {
  std::vector<TokenScore> records(40);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].probability = 0.01 + 0.02 * static_cast<double>(i);
    records[i].occurrences = 1 + static_cast<int32_t>(i % 3);
  }
  const struct {
    CalculationMode mode;
    int32_t taken;
  } cases[] = {
      {CalculationMode::kProbability, 16}, {CalculationMode::kFrequency, 8}, {CalculationMode::kWeight, 14}};
  for (const auto& c : cases) {
    const Combiner& combiner = CombinerFor(c.mode);
    ScoreResult result;
    result.wordsFound = 1;
    combiner.combine(records, MessageTotals{}, combiner.parameters, &result);
    int32_t taken = 0;
    for (const TokenScore& record : records) taken += record.taken;
    EXPECT_EQ(taken, c.taken) << combiner.name;
  }
}

}  // namespace
}  // namespace rurizuvod

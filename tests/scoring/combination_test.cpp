#include "scoring/combination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "scoring/combiner_table.h"
#include "scoring/score_record.h"

namespace rurizuvod {
namespace {

// The products the description asks for, taking the given positions of the
// sorted records: first the ascending pass, then the descending pass, whose
// complement product is rounded to single precision before each step.
struct Products {
  double spam = 0.0;
  double ham = 0.0;
};

Products Expected(const std::vector<TokenScore>& sorted, const std::vector<int>& ascending,
                  const std::vector<int>& descending) {
  Products p;
  bool first = true;
  auto take = [&](double q, bool rounded) {
    if (first) {
      p.spam = q;
      p.ham = 1.0 - q;
      first = false;
      return;
    }
    p.spam *= q;
    p.ham = (rounded ? static_cast<double>(static_cast<float>(p.ham)) : p.ham) * (1.0 - q);
  };
  for (int i : ascending) take(sorted[i].probability, false);
  for (int i : descending) take(sorted[i].probability, true);
  return p;
}

std::vector<int> Range(int from, int to) {  // inclusive, either direction
  std::vector<int> out;
  for (int i = from;; i += (to >= from ? 1 : -1)) {
    out.push_back(i);
    if (i == to) break;
  }
  return out;
}

using Mode = CalculationMode;

// A record of a probability and a number of occurrences.
TokenScore Record(double probability, int32_t occurrences) {
  TokenScore record;
  record.probability = probability;
  record.occurrences = occurrences;
  return record;
}

// Combines by the table's entry of a calculation mode, with its parameters.
void Combine(Mode mode, std::vector<TokenScore>& records, ScoreResult* result) {
  const Combiner& combiner = CombinerFor(mode);
  combiner.combine(records, MessageTotals{}, combiner.parameters, result);
}

// Records in a shuffled list order, so that sorting matters. Probabilities
// and occurrences are distinct, so the sorted order is fixed.
std::vector<TokenScore> MakeRecords(int n) {
  std::vector<TokenScore> records;
  for (int i = 0; i < n; ++i) {
    int rank = (i * 11 + 3) % n;  // 11 is prime to every n used here
    records.push_back(Record(0.05 + 0.9 * rank / n, 1 + (rank * 3) % n + n * (rank % 2)));
  }
  return records;
}

struct SelectionCase {
  Mode mode;
  int n;
  std::vector<int> ascending;  // positions in the sorted order
  std::vector<int> descending;
  bool sorted;  // whether the mode sorts at this size
};

TEST(Combination, SelectsTheDescribedRecords) {
  const SelectionCase cases[] = {
      // Mode 0: 10 records take 0..7, then 9 down to 2 (2..7 twice).
      {Mode::kProbability, 10, Range(0, 7), Range(9, 2), true},
      {Mode::kProbability, 8, Range(0, 7), {}, true},
      {Mode::kProbability, 16, Range(0, 7), Range(15, 8), true},
      {Mode::kProbability, 5, Range(0, 4), {}, false},
      // Mode 1: five records, all taken, last first; 10 take the 8 most frequent.
      {Mode::kFrequency, 5, {}, Range(4, 0), false},
      {Mode::kFrequency, 10, {}, Range(9, 2), true},
      // Mode 2: 7 records sorted and each taken once; 8 take 1..6 twice.
      {Mode::kWeight, 7, Range(0, 6), {}, true},
      {Mode::kWeight, 8, Range(0, 6), Range(7, 1), true},
      {Mode::kWeight, 3, Range(0, 2), {}, false},
  };
  for (const SelectionCase& c : cases) {
    std::vector<TokenScore> records = MakeRecords(c.n);
    std::vector<TokenScore> order = records;
    auto less = c.mode == Mode::kProbability ? CompareProbability
                : c.mode == Mode::kFrequency ? CompareOccurrences
                                             : CompareWeight;
    if (c.sorted) {
      std::sort(order.begin(), order.end(),
                [less](const TokenScore& a, const TokenScore& b) { return less(a, b) < 0; });
    }
    for (std::size_t i = 1; c.sorted && i < order.size(); ++i) {
      ASSERT_LT(less(order[i - 1], order[i]), 0) << "keys must be distinct";
    }
    Products want = Expected(order, c.ascending, c.descending);

    ScoreResult result;
    result.wordsFound = 1;
    Combine(c.mode, records, &result);
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " n " << c.n);
    EXPECT_EQ(result.spamProduct, want.spam);
    EXPECT_EQ(result.hamProduct, want.ham);
    EXPECT_EQ(result.probability, want.spam / (want.spam + want.ham));
  }
}

TEST(Combination, ComparatorsGiveThreeWayAnswers) {
  TokenScore low = Record(0.2, 5);   // weight 1.0
  TokenScore high = Record(0.5, 1);  // weight 0.5
  EXPECT_EQ(CompareProbability(low, high), -1);
  EXPECT_EQ(CompareProbability(high, low), 1);
  EXPECT_EQ(CompareProbability(low, low), 0);
  EXPECT_EQ(CompareOccurrences(low, high), 1);
  EXPECT_EQ(CompareOccurrences(high, high), 0);
  EXPECT_EQ(CompareWeight(low, high), 1);
  EXPECT_EQ(CompareWeight(high, low), -1);
}

TEST(Combination, TiedRecordsKeepListOrder) {
  // Ten tokens that each occur once: mode 1 takes the last eight in list
  // order (9 down to 2), on every machine.
  std::vector<TokenScore> records;
  for (int i = 0; i < 10; ++i) records.push_back(Record(0.1 + 0.08 * i, 1));
  std::vector<TokenScore> listOrder = records;
  ScoreResult result;
  result.wordsFound = 1;
  Combine(Mode::kFrequency, records, &result);
  Products want = Expected(listOrder, {}, Range(9, 2));
  EXPECT_EQ(result.spamProduct, want.spam);
  EXPECT_EQ(result.hamProduct, want.ham);
}

// Many tied keys, at every list size up to a full list and past it: each
// mode takes exactly the records a stable sort of the whole list puts at its
// ends, in that order, so the products match to the last bit.
TEST(Combination, TiesPickTheRecordsAStableSortPutsAtTheEnds) {
  struct ModeCase {
    Mode mode;
    int (*compare)(const TokenScore&, const TokenScore&);
    int group;
    bool ascending;
  };
  const ModeCase modes[] = {{Mode::kProbability, CompareProbability, 8, true},
                            {Mode::kFrequency, CompareOccurrences, 8, false},
                            {Mode::kWeight, CompareWeight, 7, true}};
  const double probabilities[] = {0.01, 0.4, 0.99, 0.25, 0.75};
  uint32_t state = 13;
  auto next = [&state](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  std::vector<int> sizes;
  for (int n = 0; n <= 40; ++n) sizes.push_back(n);
  for (int n : {399, 400, 401, 450}) sizes.push_back(n);
  for (const ModeCase& m : modes) {
    for (int n : sizes) {
      for (int round = 0; round < 3; ++round) {
        std::vector<TokenScore> records;
        // Distinct probabilities too, so that the order among ties shows.
        for (int i = 0; i < n; ++i) {
          const double p = next(4) == 0 ? 0.001 * static_cast<double>(1 + next(999)) : probabilities[next(5)];
          records.push_back(Record(p, 1 + static_cast<int32_t>(next(3))));
        }
        std::vector<TokenScore> sorted = records;
        std::vector<int> ascending;
        std::vector<int> descending;
        if (n >= m.group) {
          std::stable_sort(sorted.begin(), sorted.end(),
                           [&m](const TokenScore& a, const TokenScore& b) { return m.compare(a, b) < 0; });
          if (m.ascending) ascending = Range(0, m.group - 1);
          if (n > m.group || !m.ascending) descending = Range(n - 1, n - m.group);
        } else if (n > 0) {
          if (m.ascending) ascending = Range(0, n - 1);
          if (!m.ascending) descending = Range(n - 1, 0);
        }
        Products want = Expected(sorted, ascending, descending);
        ScoreResult result;
        result.wordsFound = 1;
        Combine(m.mode, records, &result);
        SCOPED_TRACE(testing::Message()
                     << "mode " << static_cast<int>(m.mode) << " n " << n << " round " << round);
        ASSERT_EQ(result.spamProduct, want.spam);
        ASSERT_EQ(result.hamProduct, want.ham);
      }
    }
  }
}

TEST(Combination, NothingFoundIsNeutral) {
  for (int n : {0, 1, 9}) {
    std::vector<TokenScore> records(n, Record(0.4, 1));
    ScoreResult a, b, c;
    Combine(Mode::kProbability, records, &a);
    Combine(Mode::kFrequency, records, &b);
    Combine(Mode::kWeight, records, &c);
    EXPECT_EQ(a.probability, 0.4);
    EXPECT_EQ(b.probability, 0.4);
    EXPECT_EQ(c.probability, 0.4);
  }
}

struct TokenCase {
  TokenEvidence evidence;
  double probability;
  double spamRatio;  // -1: left as it was
  double hamRatio;
};

TEST(TokenProbability, Table) {
  const TokenCase cases[] = {
      {{false, 5, 5, 10, 10}, 0.4, -1, -1},            // not found
      {{true, 10, 30, 1000, 1000}, 0.75, 0.03, 0.01},  // the worked example
      {{true, 7, 0, 10, 10}, 0.01, -1, -1},            // ham only
      {{true, 0, 0, 10, 10}, 0.01, -1, -1},            // found with both counts 0
      {{true, 0, 7, 10, 10}, 0.99, -1, -1},            // spam only
      {{true, -3, 7, 10, 10}, 0.99, -1, -1},
      {{true, 1, 1000000, 1, 1}, 1000000.0 / 1000001.0, 1000000.0, 1.0},  // not clamped
      // A zero (or negative) total gives no rate: neutral, no NaN or infinity.
      {{true, 4, 6, 0, 10}, 0.4, 0.6, 0.0},
      {{true, 4, 6, 10, 0}, 0.4, 0.0, 0.4},
      {{true, 4, 6, 0, 0}, 0.4, 0.0, 0.0},
      {{true, 4, 6, -2, 10}, 0.4, 0.6, 0.0},
  };
  for (const TokenCase& c : cases) {
    ScoreResult result;
    result.spamRatio = -1;
    result.hamRatio = -1;
    double p = TokenProbabilityFor(c.evidence, &result);
    SCOPED_TRACE(testing::Message() << c.evidence.hamCount << "/" << c.evidence.hamMessages << " "
                                    << c.evidence.spamCount << "/" << c.evidence.spamMessages);
    EXPECT_DOUBLE_EQ(p, c.probability);
    EXPECT_DOUBLE_EQ(result.spamRatio, c.spamRatio);
    EXPECT_DOUBLE_EQ(result.hamRatio, c.hamRatio);
    EXPECT_TRUE(std::isfinite(p));
  }
}

struct RecordCase {
  ScoreResult result;
  const char* text;
};

TEST(ScoreRecord, FiguresPassThroughSinglePrecision) {
  auto with = [](double probability, double spamRatio, double hamRatio, int words, int found) {
    ScoreResult r;
    r.probability = probability;
    r.spamRatio = spamRatio;
    r.hamRatio = hamRatio;
    r.wordCount = words;
    r.wordsFound = found;
    return r;
  };
  const RecordCase cases[] = {
      {with(0.75, 0.03, 0.01, 57, 40),
       "<RESULT><WC>57</WC><WF>40</WF><SV>0.030000</SV><CV>0.010000</CV><SP>75.000000</SP></RESULT>"},
      {with(0.333333335, 0, 0, 1, 1),
       "<RESULT><WC>1</WC><WF>1</WF><SV>0.000000</SV><CV>0.000000</CV><SP>33.333332</SP></RESULT>"},
      {with(0.99, 0, 0, 1, 1),
       "<RESULT><WC>1</WC><WF>1</WF><SV>0.000000</SV><CV>0.000000</CV><SP>99.000000</SP></RESULT>"},
      {with(0.01, 0, 0, 1, 1),
       "<RESULT><WC>1</WC><WF>1</WF><SV>0.000000</SV><CV>0.000000</CV><SP>1.000000</SP></RESULT>"},
      {ScoreResult{},
       "<RESULT><WC>0</WC><WF>0</WF><SV>0.000000</SV><CV>0.000000</CV><SP>40.000000</SP></RESULT>"},
  };
  for (const RecordCase& c : cases) {
    char buffer[1024];
    FormatScoreRecord(c.result, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.text);
  }
  char small[10];
  FormatScoreRecord(ScoreResult{}, small, sizeof small);
  EXPECT_STREQ(small, "<RESULT><");
}

TEST(ScoreRecord, SingleTokensEndToEnd) {
  // One token known only from spam scores 99, one known only from ham 1,
  // in every mode.
  struct Case {
    TokenEvidence evidence;
    const char* sp;
  } cases[] = {{{true, 0, 4, 10, 10}, "<SP>99.000000</SP>"}, {{true, 4, 0, 10, 10}, "<SP>1.000000</SP>"}};
  for (const Case& c : cases) {
    for (int mode = 0; mode < 3; ++mode) {
      ScoreResult result;
      result.wordsFound = 1;
      std::vector<TokenScore> records{Record(TokenProbabilityFor(c.evidence, &result), 1)};
      Combine(static_cast<Mode>(mode), records, &result);
      char buffer[1024];
      FormatScoreRecord(result, buffer, sizeof buffer);
      EXPECT_NE(std::string(buffer).find(c.sp), std::string::npos) << buffer << " mode " << mode;
    }
  }
}

}  // namespace
}  // namespace rurizuvod

// The calculation modes' combinations: select, take the chosen records into
// the running products, and divide.
#include "scoring/combination.h"

#include <algorithm>
#include <array>

namespace rurizuvod {
namespace {

template <typename Key>
int CompareKeys(Key a, Key b) {
  if (a > b) return 1;
  if (a == b) return 0;
  return -1;
}

double Weight(const TokenScore& record) {
  return static_cast<double>(record.occurrences) * record.probability;
}

using Compare = int (*)(const TokenScore&, const TokenScore&);

// The largest group a mode may select; a larger parameter counts as this.
constexpr std::size_t kLargestGroup = 16;

std::size_t GroupOf(const CombinerParameters& parameters) {
  return std::clamp<std::size_t>(parameters.group, 1, kLargestGroup);
}

// The record numbers that the stable sort by `compare` puts at its `count`
// lowest positions, lowest first (or, with `highest`, at its `count` highest
// positions, highest first), found in one pass without sorting the list: the
// stable sort orders by key and then by list position, and so does this. A
// record that does not beat the last one kept costs a single comparison.
class EndSelection {
 public:
  // For at least `count` records, `count` at most kLargestGroup.
  EndSelection(std::span<const TokenScore> records, std::size_t count, Compare compare, bool highest)
      : count_(count) {
    // Whether record a goes before record b in the selection's order.
    auto before = [&records, compare, highest](std::size_t a, std::size_t b) {
      const int order = compare(records[a], records[b]);
      if (order != 0) return highest ? order > 0 : order < 0;
      return highest ? a > b : a < b;
    };
    std::size_t kept = 0;
    for (std::size_t number = 0; number < records.size(); ++number) {
      if (kept == count && !before(number, numbers_[count - 1])) continue;
      std::size_t at = kept < count ? kept++ : count - 1;
      for (; at > 0 && before(number, numbers_[at - 1]); --at) numbers_[at] = numbers_[at - 1];
      numbers_[at] = number;
    }
  }
  std::size_t size() const { return count_; }
  std::size_t operator[](std::size_t i) const { return numbers_[i]; }

 private:
  std::array<std::size_t, kLargestGroup> numbers_{};
  std::size_t count_;
};

// Takes one record into the products. The descending passes round the
// complement product to single precision before each multiplication.
void TakeRecord(TokenScore& record, bool descending, ScoreResult* result) {
  ++record.taken;
  double q = record.probability;
  if (result->spamProduct == 0.0) {
    result->spamProduct = q;
    result->hamProduct = 1.0 - q;
    return;
  }
  result->spamProduct *= q;
  double hamProduct = result->hamProduct;
  if (descending) hamProduct = static_cast<double>(static_cast<float>(hamProduct));
  result->hamProduct = hamProduct * (1.0 - q);
}

void TakeAscending(std::span<TokenScore> records, std::size_t count, ScoreResult* result) {
  for (std::size_t i = 0; i < count; ++i) TakeRecord(records[i], false, result);
}

void TakeDescending(std::span<TokenScore> records, std::size_t count, ScoreResult* result) {
  for (std::size_t taken = 0; taken < count; ++taken) {
    TakeRecord(records[records.size() - 1 - taken], true, result);
  }
}

void StartProducts(std::span<TokenScore> records, ScoreResult* result) {
  for (TokenScore& record : records) record.taken = 0;
  result->spamProduct = 0.0;
  result->hamProduct = 0.0;
}

void FinishProbability(ScoreResult* result) {
  if (result->wordsFound == 0) {
    result->probability = 0.4;
  } else {
    result->probability = result->spamProduct / (result->spamProduct + result->hamProduct);
  }
}

// The `group` lowest and then the `group` highest records by `compare`; with
// fewer than 2 x group records the two groups overlap and shared records are
// taken twice. A list shorter than the group is taken whole, in list order.
void CombineExtremes(std::span<TokenScore> records, std::size_t group, Compare compare, ScoreResult* result) {
  StartProducts(records, result);
  const std::size_t n = records.size();
  if (n < group) {
    TakeAscending(records, n, result);
  } else {
    const EndSelection lowest(records, group, compare, false);
    for (std::size_t i = 0; i < lowest.size(); ++i) TakeRecord(records[lowest[i]], false, result);
    if (n > group) {
      const EndSelection highest(records, group, compare, true);
      for (std::size_t i = 0; i < highest.size(); ++i) TakeRecord(records[highest[i]], true, result);
    }
  }
  FinishProbability(result);
}

}  // namespace

int CompareProbability(const TokenScore& a, const TokenScore& b) {
  return CompareKeys(a.probability, b.probability);
}

int CompareOccurrences(const TokenScore& a, const TokenScore& b) {
  return CompareKeys(a.occurrences, b.occurrences);
}

int CompareWeight(const TokenScore& a, const TokenScore& b) { return CompareKeys(Weight(a), Weight(b)); }

void CombineByProbability(std::span<TokenScore> records, const MessageTotals&,
                          const CombinerParameters& parameters, ScoreResult* result) {
  CombineExtremes(records, GroupOf(parameters), CompareProbability, result);
}

void CombineByFrequency(std::span<TokenScore> records, const MessageTotals&,
                        const CombinerParameters& parameters, ScoreResult* result) {
  const std::size_t group = GroupOf(parameters);
  StartProducts(records, result);
  if (records.size() < group) {
    TakeDescending(records, records.size(), result);  // the whole list, last first
  } else {
    const EndSelection highest(records, group, CompareOccurrences, true);
    for (std::size_t i = 0; i < highest.size(); ++i) TakeRecord(records[highest[i]], true, result);
  }
  FinishProbability(result);
}

void CombineByWeight(std::span<TokenScore> records, const MessageTotals&,
                     const CombinerParameters& parameters, ScoreResult* result) {
  CombineExtremes(records, GroupOf(parameters), CompareWeight, result);
}

}  // namespace rurizuvod

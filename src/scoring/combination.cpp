// The three combinations: sort, take the chosen records into the running
// products, and divide.
#include "scoring/combination.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "dictionary/token_list.h"

namespace rurizuvod {
namespace {

template <typename Key>
int CompareKeys(Key a, Key b) {
  if (a > b) return 1;
  if (a == b) return 0;
  return -1;
}

double Weight(const TokenProbability& record) {
  return static_cast<double>(record.occurrences) * record.probability;
}

using Compare = int (*)(const TokenProbability&, const TokenProbability&);

// Stable, so tied records keep list order and the selection is reproducible.
void SortBy(std::span<TokenProbability> records, Compare compare) {
  std::stable_sort(records.begin(), records.end(),
                   [compare](const TokenProbability& a, const TokenProbability& b) { return compare(a, b) < 0; });
}

// The record numbers that the stable sort by `compare` puts at its `count`
// lowest positions, lowest first (or, with `highest`, at its `count` highest
// positions, highest first), found without sorting the rest: the stable
// sort orders by key and then by list position, and so does this.
class EndSelection {
 public:
  // Only for up to kTokenListSlots records, at least `count` of them.
  EndSelection(std::span<const TokenProbability> records, std::size_t count, Compare compare, bool highest)
      : count_(count) {
    auto* begin = numbers_.data();
    std::iota(begin, begin + records.size(), uint16_t{0});
    auto lower = [&records, compare](uint16_t a, uint16_t b) {
      const int order = compare(records[a], records[b]);
      return order < 0 || (order == 0 && a < b);
    };
    if (highest) {
      auto higher = [&lower](uint16_t a, uint16_t b) { return lower(b, a); };
      std::partial_sort(begin, begin + count, begin + records.size(), higher);
    } else {
      std::partial_sort(begin, begin + count, begin + records.size(), lower);
    }
  }
  std::size_t size() const { return count_; }
  uint16_t operator[](std::size_t i) const { return numbers_[i]; }

 private:
  std::array<uint16_t, kTokenListSlots> numbers_;
  std::size_t count_;
};

bool CanSelect(std::size_t records, std::size_t count) {
  return records >= count && records <= static_cast<std::size_t>(kTokenListSlots);
}

// Takes one record into the products. The descending passes round the
// complement product to single precision before each multiplication.
void TakeRecord(const TokenProbability& record, bool descending, ScoreResult* result) {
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

void TakeAscending(std::span<const TokenProbability> records, std::size_t count, ScoreResult* result) {
  for (std::size_t i = 0; i < count; ++i) TakeRecord(records[i], false, result);
}

void TakeDescending(std::span<const TokenProbability> records, std::size_t count, ScoreResult* result) {
  for (std::size_t taken = 0; taken < count; ++taken) {
    TakeRecord(records[records.size() - 1 - taken], true, result);
  }
}

void StartProducts(ScoreResult* result) {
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
// taken twice.
void CombineExtremes(std::span<TokenProbability> records, std::size_t group, Compare compare, ScoreResult* result) {
  StartProducts(result);
  const std::size_t n = records.size();
  if (CanSelect(n, group)) {
    const EndSelection lowest(records, group, compare, false);
    for (std::size_t i = 0; i < lowest.size(); ++i) TakeRecord(records[lowest[i]], false, result);
    if (n > group) {
      const EndSelection highest(records, group, compare, true);
      for (std::size_t i = 0; i < highest.size(); ++i) TakeRecord(records[highest[i]], true, result);
    }
    FinishProbability(result);
    return;
  }
  std::size_t k = n;
  if (n >= group) {
    SortBy(records, compare);
    k = group;
  }
  TakeAscending(records, k, result);
  if (n > group) TakeDescending(records, group, result);
  FinishProbability(result);
}

}  // namespace

int CompareProbability(const TokenProbability& a, const TokenProbability& b) {
  return CompareKeys(a.probability, b.probability);
}

int CompareOccurrences(const TokenProbability& a, const TokenProbability& b) {
  return CompareKeys(a.occurrences, b.occurrences);
}

int CompareWeight(const TokenProbability& a, const TokenProbability& b) { return CompareKeys(Weight(a), Weight(b)); }

int32_t CombineByProbability(std::span<TokenProbability> records, ScoreResult* result) {
  CombineExtremes(records, 8, CompareProbability, result);
  return 1;
}

int32_t CombineByFrequency(std::span<TokenProbability> records, ScoreResult* result) {
  constexpr std::size_t kGroup = 8;
  StartProducts(result);
  std::size_t n = records.size();
  if (CanSelect(n, kGroup)) {
    const EndSelection highest(records, kGroup, CompareOccurrences, true);
    for (std::size_t i = 0; i < highest.size(); ++i) TakeRecord(records[highest[i]], true, result);
    FinishProbability(result);
    return 1;
  }
  std::size_t k = n;
  if (n >= kGroup) {
    SortBy(records, CompareOccurrences);
    k = kGroup;
  }
  TakeDescending(records, k, result);
  FinishProbability(result);
  return 1;
}

int32_t CombineByWeight(std::span<TokenProbability> records, ScoreResult* result) {
  CombineExtremes(records, 7, CompareWeight, result);
  return 1;
}

}  // namespace rurizuvod

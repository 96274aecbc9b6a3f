// Reading a result record's fields.
#include "hostkit/result_record.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace rurizuvod::hostkit {
namespace {

// The text between <tag> and </tag>, or none.
std::optional<std::string_view> FieldText(std::string_view record, std::string_view tag) {
  // Only the first opening tag counts, and the closing tag is searched for after it, so
  // "<WC></WC>" gives an empty view while "</WC><WC>" alone gives none.
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t at = record.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + open.size();
  const std::size_t end = record.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  return record.substr(start, end - start);
}

std::optional<double> FiniteNumber(std::optional<std::string_view> field) {
  // The empty check is needed because strtod on "" parses nothing, leaves end at the text's end
  // and would pass as 0.
  if (!field || field->empty()) return std::nullopt;
  const std::string text(*field);
  // strtod sets errno only on failure, so it is cleared first; "1e999" then reads as ERANGE and
  // gives none.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Trailing bytes such as "75.0 " leave end short of the text's end; isfinite turns away "inf"
  // and "nan", which strtod accepts.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int64_t> WholeNumber(std::optional<std::string_view> field) {
  if (!field || field->empty()) return std::nullopt;
  const std::string text(*field);
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
  return static_cast<int64_t>(value);
}

}  // namespace

ResultRecord ReadResultRecord(std::string_view text) {
  ResultRecord record;
  record.text = std::string(text);
  // A missing RESULT field compares unequal, so only an exact, case-sensitive "FAIL" sets failed.
  record.failed = FieldText(text, "RESULT") == std::optional<std::string_view>("FAIL");
  record.wordCount = WholeNumber(FieldText(text, "WC"));
  record.wordsFound = WholeNumber(FieldText(text, "WF"));
  record.spamRatio = FiniteNumber(FieldText(text, "SV"));
  record.hamRatio = FiniteNumber(FieldText(text, "CV"));
  const std::optional<std::string_view> sp = FieldText(text, "SP");
  // The text is kept even when it is no finite number, so spamProbabilityText can be set while
  // spamProbability has none.
  if (sp) record.spamProbabilityText = std::string(*sp);
  record.spamProbability = FiniteNumber(sp);
  return record;
}

}  // namespace rurizuvod::hostkit

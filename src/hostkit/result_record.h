// FilterCommand's result record read into its fields (the record's form is
// in rurizuvod/filter.h).
//
// Contract: ReadResultRecord never fails: each field is taken from the text
// between its first opening tag and the first closing tag after it, and a
// field that is missing or not a whole number (WC, WF) or a finite number
// (SV, CV, SP) is left without a value. The SP text is kept as printed, since
// it is what a stamped header carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rurizuvod::hostkit {

struct ResultRecord {
  std::string text;                       // the record as the engine gave it
  bool failed = false;                    // <RESULT>FAIL</RESULT>: the message could not be read
  std::optional<int64_t> wordCount;       // WC
  std::optional<int64_t> wordsFound;      // WF
  std::optional<double> spamRatio;        // SV
  std::optional<double> hamRatio;         // CV
  std::string spamProbabilityText;        // SP as printed, e.g. "75.000000"; "" when none
  std::optional<double> spamProbability;  // SP as a number (the spam probability times 100)
  // Why there is no SP, in the engine's words (FilterScoreFailure); "" when
  // there is one, or when the engine gave no cause. Set by ScoreMessage
  // (hostkit/filter_calls.h), not read from the record.
  std::string cause;
};

ResultRecord ReadResultRecord(std::string_view text);

}  // namespace rurizuvod::hostkit

// The filter's tuning values, read from its configuration key in the
// registry store, and the key paths and value names the system uses.
#pragma once

#include <cstdint>

#include "base/relaxed.h"

namespace rurizuvod {

inline constexpr const char* kFilterKey =
    "SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER";
inline constexpr const char* kCountersKey =
    "SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER\\Counters";
inline constexpr const char* kStoreProviderKey = "SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Providers\\Store";

// The process-wide settings record. The values before the first load are the
// ones given here; LoadFilterSettings replaces them with stored values or
// their defaults. Filter-host threads read fields while a load may write
// them, hence the relaxed atomics.
struct FilterSettings {
  Relaxed<int32_t> calculationMode = 2;
  Relaxed<int32_t> processHtml = 1;
  Relaxed<double> purgeSignificance = 0.0005;
  Relaxed<int32_t> minimumTokenCount = 2;
  Relaxed<int32_t> trainingMode = 0;
  Relaxed<int32_t> hamTolerance = 0;
  Relaxed<int32_t> spamTolerance = 0;
  Relaxed<int32_t> reportingMode = 0;
  Relaxed<int32_t> cleanseLimit = 3;
  Relaxed<int32_t> autoTrainUpdateInterval = -1;  // -1: not read yet
  // Opt-ins, 0 unless stored: 1 combines token probabilities by the
  // chi-square method instead of the calculation mode, and 1 makes the
  // tokenizers take the words of every header line as well.
  Relaxed<int32_t> combiningMethod = 0;
  Relaxed<int32_t> headerTokens = 0;
  // "Bayesian Tokenizer": 0 the classic tokenizer; 1 the full-text one, for
  // training and scoring alike. A dictionary is scored with the tokenizer it
  // was trained with.
  Relaxed<int32_t> tokenizer = 0;
  // "Bayesian Token Prior": 1 makes chi-square combining weigh one-sided
  // evidence as such; "Bayesian Score Spread": 1 spreads chi-square's ends
  // so that messages keep their order there (scoring/tokenizer_calibration.h).
  // At 0 the chi-square score is as it was.
  Relaxed<int32_t> tokenPrior = 0;
  Relaxed<int32_t> scoreSpread = 0;
  // "Bayesian Store Timeout": milliseconds a dictionary kept on a server
  // (Redis) may take to connect or answer before the operation fails (scoring
  // then fails open). Values from 1 to 600000 are used; any other gives 1000.
  Relaxed<int32_t> storeTimeoutMs = 1000;
};

inline constexpr int32_t kDefaultStoreTimeoutMs = 1000;
inline constexpr int32_t kLongestStoreTimeoutMs = 600000;

// The one settings record of the process.
FilterSettings& Settings();

// Fills the settings from the filter key (defaults for absent values).
// Returns 1.
int32_t LoadFilterSettings();

// Reads "Bayesian Calculation Mode" (2 when absent) into the settings; the
// load and every folder verification go through here.
int32_t ReadCalculationMode();

// The auto-train interval in seconds, read from the store on first use.
int32_t GetAutoTrainUpdateInterval();

}  // namespace rurizuvod

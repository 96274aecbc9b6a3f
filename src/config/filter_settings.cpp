// Filling the settings record from the filter key, and the auto-train
// interval read on first use.
#include "config/filter_settings.h"

#include <locale.h>
#include <stdlib.h>

#include "config/registry_read.h"
#include "platform/text/c_locale_number.h"

namespace rurizuvod {
namespace {

// Stores the value read from the filter key when ReadRegistryDword reports 1, and `fallback`
// otherwise, so a failed read never leaves the field at the zero that `value` starts with.
void ReadDwordOr(const char* valueName, int32_t fallback, Relaxed<int32_t>* field) {
  int32_t value = 0;
  *field = ReadRegistryDword(kFilterKey, valueName, &value) != 0 ? value : fallback;
}

}  // namespace

int32_t ReadCalculationMode() {
  ReadDwordOr("Bayesian Calculation Mode", 2, &Settings().calculationMode);
  return Settings().calculationMode;
}

int32_t LoadFilterSettings() {
  FilterSettings& s = Settings();
  ReadDwordOr("Bayesian Process HTML", 1, &s.processHtml);
  ReadCalculationMode();
  // The significance is stored as text, not a double word. An absent value, or one too long for
  // this 1024-byte buffer, gives 0.0005.
  char significance[1024];
  s.purgeSignificance =
      ReadRegistryString(kFilterKey, "Bayesian Purge Significance", significance, sizeof significance) != 0
          ? ParseDecimalInCLocale(significance)
          : 0.0005;
  ReadDwordOr("Bayesian Minimum Token Count", 2, &s.minimumTokenCount);
  ReadDwordOr("Bayesian Training Mode", 0, &s.trainingMode);
  // When absent these become 5, while the record starts at 0 before the first load. cleanseLimit
  // is not read here and keeps its initial 3.
  ReadDwordOr("Bayesian Ham Tolerance", 5, &s.hamTolerance);
  ReadDwordOr("Bayesian Spam Tolerance", 5, &s.spamTolerance);
  ReadDwordOr("Bayesian Reporting Mode", 1, &s.reportingMode);
  ReadDwordOr("Bayesian Combining Method", 0, &s.combiningMethod);
  ReadDwordOr("Bayesian Header Tokens", 0, &s.headerTokens);
  ReadDwordOr("Bayesian Tokenizer", 0, &s.tokenizer);
  ReadDwordOr("Bayesian Token Prior", 0, &s.tokenPrior);
  ReadDwordOr("Bayesian Score Spread", 0, &s.scoreSpread);
  ReadDwordOr("Bayesian Store Timeout", kDefaultStoreTimeoutMs, &s.storeTimeoutMs);
  // Stored 0, 700000, or 0xFFFFFFFF (read as -1) all give 1000; 600000 is kept.
  if (s.storeTimeoutMs < 1 || s.storeTimeoutMs > kLongestStoreTimeoutMs)
    s.storeTimeoutMs = kDefaultStoreTimeoutMs;
  return 1;
}

int32_t GetAutoTrainUpdateInterval() {
  FilterSettings& s = Settings();
  // The value is read once per process; a stored -1 stays at the sentinel and is read again on the
  // next call.
  if (s.autoTrainUpdateInterval == -1) {
    int32_t interval = -1;
    s.autoTrainUpdateInterval =
        ReadRegistryDword(kFilterKey, "Auto Train Update Interval", &interval) != 0 ? interval : 1800;
  }
  return s.autoTrainUpdateInterval;
}

}  // namespace rurizuvod

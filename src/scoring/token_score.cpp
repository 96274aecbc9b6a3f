// The calculation modes' spam probability of one token.
#include "scoring/token_score.h"

namespace rurizuvod {

double TokenProbabilityFor(const TokenEvidence& evidence, ScoreResult* result) {
  if (!evidence.found) return 0.4;
  if (evidence.spamCount <= 0) return 0.01;
  if (evidence.hamCount <= 0) return 0.99;
  // A total of 0 (or a damaged negative one) gives no rate for its side;
  // dividing by it would put an infinity or a NaN into the record.
  bool hamUsable = evidence.hamMessages > 0;
  bool spamUsable = evidence.spamMessages > 0;
  double h = hamUsable ? static_cast<double>(evidence.hamCount) / evidence.hamMessages : 0.0;
  double s = spamUsable ? static_cast<double>(evidence.spamCount) / evidence.spamMessages : 0.0;
  result->hamRatio = h;
  result->spamRatio = s;
  if (!hamUsable || !spamUsable) return 0.4;
  return s / (h + s);
}

}  // namespace rurizuvod

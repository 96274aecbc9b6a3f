// The result record and the SP text, formatted from the typed score.
#include "scoring/score_record.h"

#include <cmath>

namespace rurizuvod {

MessageScore ScoreOf(const ScoreResult& result) {
  // The figures pass through single precision, so 0.333333335 prints as
  // 33.333332 whatever the platform's double arithmetic.
  MessageScore score;
  score.failed = false;
  score.wordCount = result.wordCount;
  score.wordsFound = result.wordsFound;
  score.spamRatio = static_cast<float>(result.spamRatio);
  score.hamRatio = static_cast<float>(result.hamRatio);
  score.spamPercent = static_cast<float>(result.probability * 100.0);
  return score;
}

void FormatScoreRecord(const MessageScore& score, char* output, std::size_t outputSize) {
  if (score.failed) {
    CopyBounded(output, outputSize, kFailureRecord);
    return;
  }
  FormatBounded(output, outputSize,
                "<RESULT><WC>%ld</WC><WF>%ld</WF><SV>%f</SV><CV>%f</CV><SP>%f</SP></RESULT>",
                static_cast<long>(score.wordCount), static_cast<long>(score.wordsFound),
                static_cast<double>(score.spamRatio), static_cast<double>(score.hamRatio),
                static_cast<double>(score.spamPercent));
}

void FormatScoreRecord(const ScoreResult& result, char* output, std::size_t outputSize) {
  FormatScoreRecord(ScoreOf(result), output, outputSize);
}

SpamPercentText FormatSpamPercent(const MessageScore& score) {
  SpamPercentText text;
  if (!score.failed) text.Format("%f", static_cast<double>(score.spamPercent));
  return text;
}

double SpamPercentAsPrinted(const MessageScore& score) {
  const double value = score.spamPercent;
  if (!std::isfinite(value)) return value;
  // A float times 10^6 is exact in a double (24 + 14 significant bits), so
  // rounding it to an integer the way the current rounding mode does (to
  // nearest, ties to even) is exactly what "%f" does to the sixth decimal;
  // the division then gives the double nearest those decimals, as reading
  // them back does.
  return std::nearbyint(value * 1e6) / 1e6;
}

}  // namespace rurizuvod

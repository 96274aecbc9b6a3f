// Formatting of the result record.
#include "scoring/score_record.h"

#include "base/fixed_text.h"

namespace rurizuvod {
namespace {

// The record's figures pass through single precision, so 0.333333335 prints
// as 33.333332 whatever the platform's double arithmetic.
double SinglePrecision(double value) { return static_cast<double>(static_cast<float>(value)); }

}  // namespace

void FormatScoreRecord(const ScoreResult& result, char* output, std::size_t outputSize) {
  FormatBounded(output, outputSize,
                "<RESULT><WC>%ld</WC><WF>%ld</WF><SV>%f</SV><CV>%f</CV><SP>%f</SP></RESULT>",
                static_cast<long>(result.wordCount), static_cast<long>(result.wordsFound),
                SinglePrecision(result.spamRatio), SinglePrecision(result.hamRatio),
                SinglePrecision(result.probability * 100.0));
}

}  // namespace rurizuvod

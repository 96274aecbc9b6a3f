// Laying out the score explanation in 80 columns.
#include "dicttool/explanation_table.h"

#include <algorithm>
#include <cstdio>

#include "base/printable_text.h"

namespace rurizuvod::dicttool {
namespace {

// Token column width; with the other columns the header "%-*s %5s %7s %7s %8s %8s %5s" takes 32 +
// 46 = 78 columns, which fits kReportColumns.
constexpr std::size_t kTokenColumns = 32;
constexpr std::string_view kCut = "...";

// Formats into a 160-byte stack buffer. snprintf returns the length it would have written, so the
// length is capped at 159 and only the bytes actually written are appended. A zero or negative
// result appends nothing.
void AppendFormatted(std::string& out, const char* format, auto... values) {
  char line[kReportColumns * 2];
  const int length = std::snprintf(line, sizeof line, format, values...);
  if (length > 0) out.append(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
}

// The token escaped, cut to its column when longer, padded to it when shorter.
std::string TokenCell(const TokenExplanation& token) {
  std::string shown = PrintableText(token.token);
  if (!token.spelling.empty()) shown += " (as " + PrintableText(token.spelling) + ")";
  std::size_t columns = DisplayColumns(shown);
  // A 40-column token is cut to a prefix within 29 columns and then gets "..." for at most 32.
  // Columns are measured again, not assumed to be 32, so the padding below fills whatever the cut
  // left.
  if (columns > kTokenColumns) {
    shown.resize(PrefixWithinColumns(shown, kTokenColumns - kCut.size()));
    shown += kCut;
    columns = DisplayColumns(shown);
  }
  // Relies on columns being at most kTokenColumns here; the cut above ensures that for any longer
  // token.
  shown.append(kTokenColumns - columns, ' ');
  return shown;
}

}  // namespace

std::string FormatScoreExplanation(const ScoreExplanation& explanation, bool all) {
  std::string out;
  if (!explanation.read) {
    out.append("The message could not be read.\n");
    return out;
  }
  AppendFormatted(out, "SP: %f (%s combining, %s tokenizer)\n", explanation.spamProbability,
                  explanation.combiner, explanation.tokenizer);
  AppendFormatted(out, "Words: %ld emitted, %ld found\n", static_cast<long>(explanation.wordCount),
                  static_cast<long>(explanation.wordsFound));
  if (explanation.loaded) {
    AppendFormatted(out, "Dictionary: %ld spam, %ld ham messages\n",
                    static_cast<long>(explanation.spamMessages), static_cast<long>(explanation.hamMessages));
  } else {
    out.append("Dictionary: none loaded\n");
  }
  // A negative priorRate means the prior is not in use, and both prior lines are left out.
  if (explanation.priorRate >= 0.0) {
    AppendFormatted(out, "Prior: rates drawn toward all messages' by %g messages a side\n",
                    explanation.priorRate);
    AppendFormatted(out, "Prior: s %g, x %g; %ld tokens weakened\n", explanation.priorStrength,
                    explanation.priorAssumed, static_cast<long>(explanation.weakenedTokens));
  }
  AppendFormatted(out, "%-*s %5s %7s %7s %8s %8s %5s\n", static_cast<int>(kTokenColumns), "token", "count",
                  "spam", "ham", "p", "f", "taken");
  // Counted over the whole list, not just the shown part, so the footer can say how many deciding
  // tokens were left out.
  const auto deciding =
      static_cast<std::size_t>(std::count_if(explanation.tokens.begin(), explanation.tokens.end(),
                                             [](const TokenExplanation& token) { return token.taken > 0; }));
  // By default the first min(deciding, 20) tokens of the list are shown, so the list's order
  // decides which ones. With 50 tokens and 12 deciding, 12 lines and "(38 more tokens)"; with 30
  // deciding, 20 lines and "(30 more tokens, 10 of them deciding)".
  const std::size_t shown = all ? explanation.tokens.size() : std::min(deciding, kMostTokensShown);
  for (std::size_t i = 0; i < shown; ++i) {
    const TokenExplanation& token = explanation.tokens[i];
    // Stays "-" when strength is negative.
    char strength[32] = "-";
    if (token.strength >= 0.0) std::snprintf(strength, sizeof strength, "%.6f", token.strength);
    out += TokenCell(token);
    AppendFormatted(out, " %5ld %7ld %7ld %8.6f %8s %5ld\n", static_cast<long>(token.occurrences),
                    static_cast<long>(token.spamCount), static_cast<long>(token.hamCount), token.probability,
                    strength, static_cast<long>(token.taken));
  }
  // Cannot wrap: shown is at most tokens.size(), since deciding never exceeds it.
  const std::size_t rest = explanation.tokens.size() - shown;
  if (rest > 0 && deciding > shown) {
    AppendFormatted(out, "(%zu more tokens, %zu of them deciding)\n", rest, deciding - shown);
  } else if (rest > 0) {
    AppendFormatted(out, "(%zu more tokens)\n", rest);
  }
  return out;
}

}  // namespace rurizuvod::dicttool

// The text of "rurizuvod-dict explain": the SP and the tokens behind it, in
// lines that fit an 80-column terminal, every token escaped as
// base/printable_text.h does (a message's bytes never reach the terminal
// as they stand).
#pragma once

#include <cstddef>
#include <string>

#include "scoring/score_explanation.h"

namespace rurizuvod::dicttool {

// Tokens listed by default: at most the deciding ones (the strongest first),
// and no more than this, so a report fits a screen.
inline constexpr std::size_t kMostTokensShown = 20;

// Lines of at most this many columns (a token cut to fit ends in "...").
inline constexpr std::size_t kReportColumns = 80;

// A head of three lines (the SP with the combining method and tokenizer; the
// words emitted and found; the dictionary's totals; with "Bayesian Token
// Prior", two more: its parameters and how many tokens it weakened), the
// column names:
//   token  count  spam  ham  p  f  taken
// then one line per token ("f" is "-" when the combiner worked none out; a
// token found under another spelling reads "token (as spelling)"), and
// "(N more tokens)" ("(N more tokens, M of them deciding)") for those left
// out. `all` lists every token. A message that could not be read gives one
// line saying so.
std::string FormatScoreExplanation(const ScoreExplanation& explanation, bool all);

}  // namespace rurizuvod::dicttool

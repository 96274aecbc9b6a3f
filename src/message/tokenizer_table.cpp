// The table of tokenizer kinds.
#include "message/tokenizer_table.h"

#include "message/full_text_tokenizer.h"
#include "message/message_reader.h"
#include "message/message_tokenizer.h"

namespace rurizuvod {
namespace {

constexpr TokenizerKind kTokenizerKinds[] = {
    {0, "classic", ReadClassicMessage, CutClassicForScoring, CutClassicForTraining, nullptr, 0},
    {1, "full text", ReadFullTextMessage, CutFullTextForScoring, CutFullTextForTraining,
     FullTextLookupVariant, kFullTextLookupVariants},
    {2, "full text and relays", ReadFullTextRelayMessage, CutFullTextForScoring, CutFullTextForTraining,
     FullTextLookupVariant, kFullTextLookupVariants},
};

static_assert(kFullTextLookupVariants <= kMostLookupVariants);

}  // namespace

// The span views a table with static storage, so callers may keep it for the whole run.
std::span<const TokenizerKind> TokenizerKinds() { return kTokenizerKinds; }

// Linear search by number; a value no row carries, for example 7, falls back to row 0, so a caller
// always gets a usable kind.
const TokenizerKind& TokenizerNumbered(int32_t number) {
  for (const TokenizerKind& kind : kTokenizerKinds) {
    if (kind.number == number) return kind;
  }
  return kTokenizerKinds[0];
}

}  // namespace rurizuvod

// The scoring and training tokenizers and the token list they fill.
#include "message/message_tokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "message/tokenizer_table.h"

namespace rurizuvod {
namespace {

// The word buffer holds 31 token characters; the spaces that join the words
// of a group can take it one further.
constexpr int32_t kWordCharacters = 31;
constexpr int32_t kShortestWord = 4;

enum class Variant { kScoring, kTraining };

// Which bytes end a word, one table per variant, so the cut loop tests a
// byte with one load.
using DelimiterTable = std::array<bool, 256>;

constexpr DelimiterTable MakeDelimiters(Variant variant) {
  DelimiterTable table{};
  for (char c : {'\0', '\r', '\n', ' ', '<', '>'}) table[static_cast<unsigned char>(c)] = true;
  table[static_cast<unsigned char>('\t')] = variant == Variant::kTraining;
  return table;
}

constexpr DelimiterTable kScoringDelimiters = MakeDelimiters(Variant::kScoring);
constexpr DelimiterTable kTrainingDelimiters = MakeDelimiters(Variant::kTraining);

// One occurrence of a token of `length` bytes on the list's side.
int32_t AddTokenText(TokenList& list, const char* token, std::size_t length) {
  if (length <= 2 || length > static_cast<std::size_t>(kMaxTokenLength)) return 0;
  CountListOccurrence(list, token, length);  // a full list drops it, the token still counts as cut
  return 1;
}

// Cuts one text into the list and returns how many tokens were emitted.
// The group in progress is kept in a local while the text is cut and stored
// back once at the end, only when it changed: scoring threads share the
// dictionary, and a store per word would bounce its cache line between them.
int32_t CutText(const char* text, int32_t lastPosition, TokenList& tokens, TokenDictionary& dictionary,
                Variant variant) {
  char word[kWordCharacters + 2];
  int32_t p = 0;
  int32_t emitted = 0;
  const int32_t groupSize = dictionary.wordGroupSize;
  const int32_t countAtStart = dictionary.wordGroupCount;
  int32_t count = countAtStart;
  const DelimiterTable& delimiters = variant == Variant::kTraining ? kTrainingDelimiters : kScoringDelimiters;

  int32_t i = 0;
  while (i <= lastPosition) {
    // A run of word bytes, of which only the first that fit the buffer are
    // kept; a run still open at the last position is never emitted.
    int32_t end = i;
    while (end <= lastPosition && !delimiters[static_cast<unsigned char>(text[end])]) ++end;
    if (p == 0 && end <= lastPosition) {
      // A word that starts the buffer and has ended: most are too short to
      // keep or make a token alone, so the text is read where it is and
      // copied only when a group goes on from it.
      const int32_t length = std::min(end - i, kWordCharacters);
      const int32_t inGroup = count < 1 ? 1 : count;
      if (length < kShortestWord) {
        // not kept
      } else if (inGroup < groupSize) {
        std::memcpy(word, text + i, static_cast<std::size_t>(length));
        p = length;
        word[p++] = ' ';
        count = inGroup + 1;
      } else {
        AddTokenText(tokens, text + i, static_cast<std::size_t>(length));
        count = 1;
        ++emitted;
      }
      if (text[end] == '\0') break;
      i = end + 1;
      continue;
    }
    const int32_t take = std::min(end - i, std::max(kWordCharacters - p, 0));
    std::memcpy(word + p, text + i, static_cast<std::size_t>(take));
    p += take;
    if (end > lastPosition) break;

    const char c = text[end];
    if (p < kShortestWord || p > kWordCharacters) {
      p = 0;
    } else {
      const int32_t inGroup = count < 1 ? 1 : count;
      if (inGroup < groupSize) {
        word[p++] = ' ';  // the next word continues this token
        count = inGroup + 1;
      } else {
        AddTokenText(tokens, word, static_cast<std::size_t>(p));
        count = 1;
        p = 0;
        ++emitted;
      }
    }
    if (c == '\0') break;
    i = end + 1;
  }
  if (count != countAtStart) dictionary.wordGroupCount = count;
  return emitted;
}

// The analysed text, then the header text when the reader kept one.
int32_t CutMessage(MessageSource& source, TokenDictionary& dictionary, Variant variant) {
  int32_t emitted = CutText(source.text, kLastScanPosition, source.tokens, dictionary, variant);
  if (source.headerTextLength > 0) {
    emitted += CutText(source.headerText, kLastHeaderScanPosition, source.tokens, dictionary, variant);
  }
  return emitted;
}

}  // namespace

int32_t AddTokenToList(TokenList& list, const char* token) {
  return AddTokenText(list, token, std::strlen(token));
}

int32_t TokenizeForScoring(MessageSource& source, TokenDictionary& dictionary, ScoreResult& result) {
  source.tokens.itemCount = 0;
  source.tokens.countSide = TrainingSide::kHam;
  result.wordCount += TokenizerNumbered(source.tokenizer).cutForScoring(source, dictionary);
  return 1;
}

int32_t TokenizeForTraining(MessageSource& source, TokenDictionary& dictionary) {
  TokenizerNumbered(source.tokenizer).cutForTraining(source, dictionary);
  return 1;
}

int32_t CutClassicForScoring(MessageSource& source, TokenDictionary& dictionary) {
  source.tokens.limit = kTokenListSlots;
  return CutMessage(source, dictionary, Variant::kScoring);
}

int32_t CutClassicForTraining(MessageSource& source, TokenDictionary& dictionary) {
  source.tokens.limit = kTokenListSlots;
  return CutMessage(source, dictionary, Variant::kTraining);
}

int32_t ReleaseTokenList(TokenList& list) {
  const int32_t count = list.itemCount < kTokenListCapacity ? list.itemCount : kTokenListCapacity;
  for (int32_t i = 0; i < count; ++i) list.items[static_cast<std::size_t>(i)].token.reset();
  return 1;
}

}  // namespace rurizuvod

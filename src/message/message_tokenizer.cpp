// The scoring and training tokenizers and the token list they fill.
#include "message/message_tokenizer.h"

#include <cstring>
#include <new>

#include "platform/console.h"

namespace rurizuvod {
namespace {

// The word buffer holds 31 token characters; the spaces that join the words
// of a group can take it one further.
constexpr int32_t kWordCharacters = 31;
constexpr int32_t kShortestWord = 4;

enum class Variant { kScoring, kTraining };

bool IsDelimiter(char c, Variant variant) {
  switch (c) {
    case '\0':
    case '\r':
    case '\n':
    case ' ':
    case '<':
    case '>':
      return true;
    case '\t':
      return variant == Variant::kTraining;
    default:
      return false;
  }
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

  for (int32_t i = 0; i <= lastPosition; ++i) {
    const char c = text[i];
    if (!IsDelimiter(c, variant)) {
      if (p < kWordCharacters) word[p++] = c;
      continue;
    }
    if (p < kShortestWord || p > kWordCharacters) {
      p = 0;
    } else {
      const int32_t inGroup = count < 1 ? 1 : count;
      if (inGroup < groupSize) {
        word[p++] = ' ';  // the next word continues this token
        count = inGroup + 1;
      } else {
        word[p] = '\0';
        AddTokenToList(tokens, word);
        count = 1;
        p = 0;
        ++emitted;
      }
    }
    if (c == '\0') break;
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
  const std::size_t length = std::strlen(token);
  if (length <= 2 || length > static_cast<std::size_t>(kMaxTokenLength)) return 0;

  const bool hamSide = list.countSide == 1;
  const int32_t found = FindListItem(list, token, length);
  if (found >= 0) {
    TokenItem& item = list.items[static_cast<std::size_t>(found)];
    ++(hamSide ? item.hamCount : item.spamCount);
    return 1;
  }
  if (list.itemCount < 0 || list.itemCount >= kTokenListSlots) return 1;

  std::unique_ptr<char[]> copy;
  try {
    copy = std::make_unique_for_overwrite<char[]>(length + 1);
  } catch (const std::bad_alloc&) {
    ConsolePrint("Insufficient memory available\n");
    return 1;
  }
  std::memcpy(copy.get(), token, length + 1);
  TokenItem& item = list.items[static_cast<std::size_t>(list.itemCount++)];
  item.token = std::move(copy);
  item.hamCount = hamSide ? 1 : 0;
  item.spamCount = hamSide ? 0 : 1;
  item.state = 1;
  return 1;
}

int32_t TokenizeForScoring(MessageSource& source, TokenDictionary& dictionary, ScoreResult& result) {
  source.tokens.itemCount = 0;
  source.tokens.countSide = 1;
  result.wordCount += CutMessage(source, dictionary, Variant::kScoring);
  return 1;
}

int32_t TokenizeForTraining(MessageSource& source, TokenDictionary& dictionary) {
  CutMessage(source, dictionary, Variant::kTraining);
  return 1;
}

int32_t ReleaseTokenList(TokenList& list) {
  const int32_t count = list.itemCount < kTokenListSlots ? list.itemCount : kTokenListSlots;
  for (int32_t i = 0; i < count; ++i) list.items[static_cast<std::size_t>(i)].token.reset();
  return 1;
}

}  // namespace rurizuvod

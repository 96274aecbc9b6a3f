/*
 * Checks how the tokenizer cuts a message's text into tokens and counts them: a fixture fills a
 * MessageSource's text buffer, runs TokenizeForScoring or TokenizeForTraining against a
 * TokenDictionary, and reads the TokenList back as plain Items. Scoring counts on the ham side and
 * reports the words it cut in ScoreResult::wordCount. Training counts on the side set in the
 * list's countSide and also splits at tabs. The dictionary's wordGroupSize and wordGroupCount join
 * consecutive words into groups, and the group count carries from one text to the next.
 * CutByteByByte gives the reference cut that random texts are checked against, and lists are
 * released between fills and once more on tear-down.
 */
#include "message/message_tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"
#include "message/message_reader.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

// A token list entry reduced to plain values, so whole lists compare with one EXPECT_EQ; the
// defaulted == compares all three fields.
struct Item {
  std::string token;
  int32_t hamCount;
  int32_t spamCount;
  bool operator==(const Item&) const = default;
};

// Lets gtest print a mismatched Item as {token ham/spam}.
std::ostream& operator<<(std::ostream& out, const Item& item) {
  return out << "{" << item.token << " " << item.hamCount << "/" << item.spamCount << "}";
}

// Copies the first itemCount slots in list order; every slot in that range is expected to have
// state 1.
std::vector<Item> Items(const TokenList& list) {
  std::vector<Item> items;
  for (int32_t i = 0; i < list.itemCount; ++i) {
    const TokenItem& item = list.items[static_cast<std::size_t>(i)];
    EXPECT_EQ(item.state, 1);
    items.push_back({item.token.get(), item.hamCount, item.spamCount});
  }
  return items;
}

class Tokenizer : public ::testing::Test {
 protected:
  // The text must be shorter than the buffer so at least one byte remains past it; textLength
  // records the full size.
  void SetText(const std::string& text) {
    ASSERT_LT(text.size(), sizeof source_->text);
    CopyBounded(source_->text, sizeof source_->text, text);
    source_->textLength = static_cast<int32_t>(text.size());
  }
  // result_ is cleared first so wordCount covers only this text; the tokenizer's return of 1 is
  // checked each time.
  std::vector<Item> Score(const std::string& text) {
    SetText(text);
    result_ = ScoreResult{};
    EXPECT_EQ(TokenizeForScoring(*source_, *dictionary_, result_), 1);
    return Items(source_->tokens);
  }
  // Training adds to what the list holds, so itemCount is zeroed first; countSide chooses which
  // count each token raises.
  std::vector<Item> Train(const std::string& text, TrainingSide side) {
    SetText(text);
    source_->tokens.itemCount = 0;
    source_->tokens.countSide = side;
    EXPECT_EQ(TokenizeForTraining(*source_, *dictionary_), 1);
    return Items(source_->tokens);
  }
  void TearDown() override { ReleaseTokenList(source_->tokens); }

  std::unique_ptr<TokenDictionary> dictionary_ = std::make_unique<TokenDictionary>();
  std::unique_ptr<MessageSource> source_ = std::make_unique<MessageSource>();
  ScoreResult result_;
};

// Tokens of 3 to 30 characters are taken and return 1, shorter or longer ones return 0. Adding abc
// again also returns 1 and raises its count on the list's side, so it ends at 0/2, while refused
// tokens take no slot.
TEST(AddTokenToList, LengthLimitsAndCounting) {
  struct {
    std::string token;
    int32_t result;
  } cases[] = {{"", 0}, {"ab", 0}, {"abc", 1}, {std::string(30, 'x'), 1}, {std::string(31, 'x'), 0}};
  TokenList list;
  list.countSide = TrainingSide::kSpam;
  for (const auto& c : cases) EXPECT_EQ(AddTokenToList(list, c.token.c_str()), c.result) << c.token;
  EXPECT_EQ(AddTokenToList(list, "abc"), 1);
  EXPECT_EQ(Items(list), (std::vector<Item>{{"abc", 0, 2}, {std::string(30, 'x'), 0, 1}}));
  ReleaseTokenList(list);
}

struct CutCase {
  const char* name;
  std::string text;
  std::vector<Item> scoring;  // items, all on the ham side
  int32_t wordCount;
};

// A word needs four characters, so ccc is neither kept nor counted. The 32-character word is cut
// to its first 31, counted in wordCount and refused by the list, giving 2 words and 1 item. Tabs,
// digits and punctuation stay inside words.
TEST_F(Tokenizer, ScoringCutsAndCounts) {
  const std::string word30(30, 'w');
  const std::string word31(31, 'v');
  const CutCase cases[] = {
      {"short words vanish", "a bb ccc dddd", {{"dddd", 1, 0}}, 1},
      {"30 characters is a token, 31 is counted only", word30 + " " + word31 + "x\n", {{word30, 1, 0}}, 2},
      {"letter case distinguishes", "Word word WORD", {{"Word", 1, 0}, {"word", 1, 0}, {"WORD", 1, 0}}, 3},
      {"repeats count on one item", "spam spam\nspam\r\nspam<spam>", {{"spam", 5, 0}}, 5},
      {"angle brackets delimit",
       "<html><body>hello</body>",
       {{"html", 1, 0}, {"body", 1, 0}, {"hello", 1, 0}, {"/body", 1, 0}},
       4},
      {"a tab is no delimiter", "alpha\tbravo charlie", {{"alpha\tbravo", 1, 0}, {"charlie", 1, 0}}, 2},
      {"punctuation and digits kept", "$$$ 100% free!!", {{"100%", 1, 0}, {"free!!", 1, 0}}, 2},
      {"empty text", "", {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Score(c.text), c.scoring) << c.name;
    EXPECT_EQ(result_.wordCount, c.wordCount) << c.name;
    // Scoring leaves the list's counting side at ham.
    EXPECT_EQ(source_->tokens.countSide, TrainingSide::kHam);
    ReleaseTokenList(source_->tokens);
  }
}

// Training splits alpha and bravo at the tab, and each call counts on the side passed in.
TEST_F(Tokenizer, TrainingSplitsAtTabsAndCountsOnTheListSide) {
  EXPECT_EQ(Train("alpha\tbravo alpha", TrainingSide::kSpam),
            (std::vector<Item>{{"alpha", 0, 2}, {"bravo", 0, 1}}));
  ReleaseTokenList(source_->tokens);
  EXPECT_EQ(Train("spam spam spam spam spam", TrainingSide::kSpam), (std::vector<Item>{{"spam", 0, 5}}));
  ReleaseTokenList(source_->tokens);
  EXPECT_EQ(Train("good good", TrainingSide::kHam), (std::vector<Item>{{"good", 2, 0}}));
}

// Words w1000 to w1400 make 401 distinct tokens, then three repeat. Only the first 400 get slots,
// so w1399 fills the last one and reaches 2, w1400 is refused both times, and wordCount still
// counts all 404.
TEST_F(Tokenizer, FourHundredDistinctTokens) {
  std::string text;
  for (int i = 0; i <= 400; ++i) text.append("w").append(std::to_string(1000 + i)).append(" ");
  text += "w1000 w1399 w1400";
  const std::vector<Item> items = Score(text);
  ASSERT_EQ(items.size(), 400u);
  EXPECT_EQ(items.front(), (Item{"w1000", 2, 0}));
  EXPECT_EQ(items.back(), (Item{"w1399", 2, 0}));  // the 401st, w1400, is not there
  EXPECT_EQ(result_.wordCount, 404);
}

// Positions 0 to 4096 are examined. The 4091 spaces fill 0 to 4090, so abcde at 4091 to 4095 ends
// at the delimiter or terminator at 4096 and is kept. One more space moves its end to 4097, past
// the scan, and drops it. In the 5000-character text 4096 is a space and abcdefgh starts at 4097,
// so only first remains.
TEST_F(Tokenizer, OnlyPositionsUpTo4096AreExamined) {
  const std::string gap(4091, ' ');
  struct {
    const char* name;
    std::string text;
    std::vector<Item> items;
  } cases[] = {
      {"word ends at 4095, delimiter at 4096", gap + "abcde later words", {{"abcde", 1, 0}}},
      {"word spans 4096", gap + " abcde later words", {}},
      {"text ends at 4096", gap + "abcde", {{"abcde", 1, 0}}},
      {"text of 5000 characters", "first " + gap + "abcdefgh" + std::string(895, 'x'), {{"first", 1, 0}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Score(c.text), c.items) << c.name;
    ReleaseTokenList(source_->tokens);
  }
}

TEST_F(Tokenizer, WordGroupsFollowTheDictionaryFields) {
  // 0 and 1 give single words, the first message after set-up included.
  for (int32_t size : {0, 1}) {
    dictionary_->wordGroupSize = size;
    dictionary_->wordGroupCount = 0;
    EXPECT_EQ(Score("alpha beta gamma").size(), 3u);
    ReleaseTokenList(source_->tokens);
  }

  dictionary_->wordGroupSize = 2;
  dictionary_->wordGroupCount = 0;
  // Count 0 acts as 1: alpha opens a group (count 2), and beta completes it, so alpha beta is
  // emitted (count 1). gamma then opens a group that the text's end leaves unfinished at count 2.
  EXPECT_EQ(Score("alpha beta gamma"), (std::vector<Item>{{"alpha beta", 1, 0}}));
  EXPECT_EQ(result_.wordCount, 1);
  ReleaseTokenList(source_->tokens);
  // The unfinished group's count carries into the next text.
  EXPECT_EQ(dictionary_->wordGroupCount, 2);
  // Only the count of 2 carries over, not gamma, so delta is emitted alone and epsilon zeta forms
  // the next group.
  EXPECT_EQ(Score("delta epsilon zeta"), (std::vector<Item>{{"delta", 1, 0}, {"epsilon zeta", 1, 0}}));
  ReleaseTokenList(source_->tokens);

  // A group that grows past 31 characters is cut and then refused.
  dictionary_->wordGroupCount = 1;
  // The 26 a's plus the group space make 27 characters, so only bcde fits under the 31-character
  // cap. That group is emitted and counted but refused by the list, then ijkl mnop is the second
  // group, hence wordCount 2.
  EXPECT_EQ(Score(std::string(26, 'a') + " bcdefgh ijkl mnop"), (std::vector<Item>{{"ijkl mnop", 1, 0}}));
  EXPECT_EQ(result_.wordCount, 2);
}

// The cut, byte by byte as the contract words it: a word is the bytes between
// delimiters, only its first 31 are kept, a group joins words with a space,
// and a word still open after the last position is dropped. Gives the tokens
// emitted, in order, and leaves the group in progress in `count`.
std::vector<std::string> CutByteByByte(const std::string& text, int32_t groupSize, int32_t& count,
                                       bool tabs) {
  std::vector<std::string> emitted;
  std::string word;
  // The terminator is the last delimiter the cut can meet.
  for (std::size_t i = 0; i <= static_cast<std::size_t>(kLastScanPosition) && i <= text.size(); ++i) {
    const char c = text.c_str()[i];
    // The delimiters are CR, LF, space, the angle brackets and NUL, plus tab only when tabs is
    // set.
    if (std::string_view("\r\n <>", 5).find(c) == std::string_view::npos && c != '\0' &&
        !(tabs && c == '\t')) {
      // Bytes past the 31st of a word or group are dropped; they do not start a new word.
      if (word.size() < 31) word += c;
      continue;
    }
    // A run of delimiters arrives here with an empty word, which is cleared without touching
    // count. A size over 31 occurs only when a 31-character word got the group space, so that
    // whole group is thrown away.
    if (word.size() < 4 || word.size() > 31) {
      word.clear();
    } else if ((count < 1 ? 1 : count) < groupSize) {
      count = (count < 1 ? 1 : count) + 1;
      word += ' ';
    } else {
      emitted.push_back(word);
      count = 1;
      word.clear();
    }
    // An embedded NUL ends the text just as the terminator does.
    if (c == '\0') break;
  }
  return emitted;
}

// Random texts of short and long words and every delimiter, around the last
// examined position, in both tokenizers and at several group sizes: the list
// holds the tokens of the byte-by-byte cut, in order, with their counts.
TEST_F(Tokenizer, CutsRandomTextsLikeTheByteByByteRule) {
  // The fixed seed makes every run draw the same texts; next uses the state's higher bits.
  uint32_t state = 7;
  auto next = [&state](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  // Space is listed three times, so it is drawn most often; words use only a, b and c, so tokens
  // repeat.
  const char delimiters[] = {' ', '\t', '\r', '\n', '<', '>', ' ', ' '};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    // Even rounds run 4000 to 4199 characters, past position 4096; odd rounds stay under 300.
    const std::size_t length = round % 2 == 0 ? 4000 + next(200) : next(300);
    // Every third round allows words of up to 40 letters, beyond the 31-character cap.
    const uint32_t longest = round % 3 == 0 ? 40 : 9;
    while (text.size() < length) {
      text.append(1 + next(longest), static_cast<char>('a' + next(3)));
      text.append(1 + next(2), delimiters[next(8)]);
    }
    // Every fifth round puts a NUL at a random position, ending the text early.
    if (round % 5 == 0) text[next(static_cast<uint32_t>(text.size()))] = '\0';
    const bool training = round % 2 == 1;
    const int32_t groupSize = static_cast<int32_t>(next(4));
    const int32_t countAtStart = static_cast<int32_t>(next(3));
    int32_t count = countAtStart;
    const std::vector<std::string> cut = CutByteByByte(text, groupSize, count, training);
    std::vector<Item> want;
    for (const std::string& token : cut) {
      // 31-character tokens are counted but refused, as AddTokenToList does. Repeats raise the
      // existing item, and new tokens stop at kTokenListSlots items. Training here also counts on
      // ham, so one expectation serves both tokenizers.
      if (token.size() > 30) continue;
      auto found =
          std::find_if(want.begin(), want.end(), [&token](const Item& item) { return item.token == token; });
      if (found != want.end()) {
        ++found->hamCount;
      } else if (want.size() < static_cast<std::size_t>(kTokenListSlots)) {
        want.push_back({token, 1, 0});
      }
    }

    ReleaseTokenList(source_->tokens);
    ASSERT_LT(text.size(), sizeof source_->text);
    // memcpy copies every byte, an embedded NUL included, and the buffer is then terminated after
    // the full length.
    std::memcpy(source_->text, text.data(), text.size());
    source_->text[text.size()] = '\0';
    source_->textLength = static_cast<int32_t>(text.size());
    dictionary_->wordGroupSize = groupSize;
    dictionary_->wordGroupCount = countAtStart;
    result_ = ScoreResult{};
    if (training) {
      source_->tokens.itemCount = 0;
      source_->tokens.countSide = TrainingSide::kHam;
      TokenizeForTraining(*source_, *dictionary_);
    } else {
      TokenizeForScoring(*source_, *dictionary_, result_);
      // wordCount equals the number of emitted tokens, refused ones included; only scoring reports
      // it.
      EXPECT_EQ(result_.wordCount, static_cast<int32_t>(cut.size())) << round;
    }
    EXPECT_EQ(Items(source_->tokens), want) << round;
    EXPECT_EQ(dictionary_->wordGroupCount, count) << round;
  }
}

// Release drops the token strings but leaves itemCount and the counts, so the counts stay readable
// afterwards.
TEST_F(Tokenizer, ReleaseKeepsCountsReadable) {
  Score("keep keep this");
  ReleaseTokenList(source_->tokens);
  EXPECT_EQ(source_->tokens.itemCount, 2);
  EXPECT_EQ(source_->tokens.items[0].hamCount, 2);
  EXPECT_EQ(source_->tokens.items[0].token, nullptr);
  // Zeroing itemCount leaves TearDown's release an empty list.
  source_->tokens.itemCount = 0;
}

// The end of the Subject line separates world from body, and with these settings Subject: itself
// gives no token.
TEST_F(Tokenizer, SubjectLineEndSeparatesItsLastWord) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("m"), "Subject: hello world\r\n\r\nbody text\r\n");
  CopyBounded(source_->path, sizeof source_->path, dir.File("m"));
  ASSERT_EQ(ReadMessage(*source_, MessageReadSettings{}), 1);
  result_ = ScoreResult{};
  TokenizeForScoring(*source_, *dictionary_, result_);
  EXPECT_EQ(Items(source_->tokens),
            (std::vector<Item>{{"hello", 1, 0}, {"world", 1, 0}, {"body", 1, 0}, {"text", 1, 0}}));
}

// With header lines kept, both tokenizers take their words after the
// analysed text's, by their own delimiters; without, only the Subject value's.
TEST_F(Tokenizer, HeaderLinesAddTheirTokensAfterTheText) {
  const std::string fixture = std::string(RURIZUVOD_FIXTURES) + "/message/header_tokens.eml";
  const std::vector<Item> text = {
      {"Claim", 1, 0}, {"today", 1, 0}, {"Your", 1, 0}, {"prize", 1, 0}, {"awaits", 1, 0}};
  // Claim and today occur again among the header words, and the 17 counts add up to 19, the
  // wordCount expected.
  std::vector<Item> scoring = {{"Claim", 2, 0},
                               {"today", 2, 0},
                               {"Your", 1, 0},
                               {"prize", 1, 0},
                               {"awaits", 1, 0},
                               {"From:", 1, 0},
                               {"Prize", 1, 0},
                               {"Desk", 1, 0},
                               {"desk@winner.example", 1, 0},
                               {"you@example.com", 1, 0},
                               {"Subject:", 1, 0},
                               {"Received:", 1, 0},
                               {"from", 1, 0},
                               {"mail.example\tby", 1, 0},
                               {"relay", 1, 0},
                               {"Content-Type:", 1, 0},
                               {"text/plain", 1, 0}};
  std::vector<Item> training = scoring;
  training[13] = {"mail.example", 1, 0};  // the tab splits, and "by" is too short
  // Training counts on the spam side, so each expected count moves there.
  for (Item& item : training) std::swap(item.hamCount, item.spamCount);

  CopyBounded(source_->path, sizeof source_->path, fixture);
  const struct {
    bool headerTokens;
    std::vector<Item> scoring;
    int32_t wordCount;
    std::vector<Item> training;
  } cases[] = {{false, text, 5, {}}, {true, scoring, 19, training}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headerTokens);
    MessageReadSettings settings;
    settings.headerTokens = c.headerTokens;
    ASSERT_EQ(ReadMessage(*source_, settings), 1);
    result_ = ScoreResult{};
    TokenizeForScoring(*source_, *dictionary_, result_);
    EXPECT_EQ(Items(source_->tokens), c.scoring);
    EXPECT_EQ(result_.wordCount, c.wordCount);
    ReleaseTokenList(source_->tokens);
    if (!c.headerTokens) continue;
    source_->tokens.itemCount = 0;
    source_->tokens.countSide = TrainingSide::kSpam;
    TokenizeForTraining(*source_, *dictionary_);
    EXPECT_EQ(Items(source_->tokens), c.training);
    ReleaseTokenList(source_->tokens);
  }
}

}  // namespace
}  // namespace rurizuvod

// Other spellings at lookup: under the full-text kind a token the
// dictionary does not know takes the counts of its first known spelling,
// looked up in the message's one batch, from the table and from a store
// alike; a known token keeps its own counts, and the classic kind looks
// nothing else up.
#include "scoring/token_probability.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "message/message_tokenizer.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "scoring/combiner_table.h"
#include "support/map_store.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::TempDir;
using testing::WriteFile;

// The dictionary's tokens: token, spam count, ham count.
constexpr struct {
  const char* token;
  int32_t spam;
  int32_t ham;
} kHeld[] = {
    {"free", 20, 0},  {"Free", 5, 5},  {"winner", 30, 1},
    {"Winner", 3, 0}, {"Offer", 7, 0}, {"from:kelly", 0, 6},
};

// The message's tokens, and what each is scored with under the full-text
// kind: found, counts and the step of the spelling (-1: its own).
constexpr struct {
  const char* token;
  bool found;
  int32_t spam;
  int32_t ham;
  int32_t variant;
} kListed[] = {
    {"FREE", true, 20, 0, 0},       // small letters first
    {"Free", true, 5, 5, -1},       // its own counts, though "free" is known too
    {"WINNER", true, 30, 1, 0},     // both spellings known: the first step counts
    {"OFFER", true, 7, 0, 1},       // only the capitalised one is known
    {"offer", true, 7, 0, 1},       //
    {"from:Kelly", true, 0, 6, 0},  // a field's word, its prefix kept
    {"url:Free", false, 0, 0, -1},  // other kinds of token have no spellings
    {"prizes", false, 0, 0, -1},    // no spelling known
};

class OtherSpellingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = "Token\t100\t100\n";
    for (const auto& held : kHeld) {
      text +=
          std::string(held.token) + "\t" + std::to_string(held.spam) + "\t" + std::to_string(held.ham) + "\n";
    }
    WriteFile(dir_.File("dict.txt"), text);
    ConsoleCapture capture;
    LoadDictionary(Dictionary(), dir_.File("dict.txt").c_str());
    list_ = std::make_unique<TokenList>();
    list_->countSide = TrainingSide::kHam;
    for (const auto& listed : kListed) AddTokenToList(*list_, listed.token);
  }
  void TearDown() override {
    ReleaseTokenList(*list_);
    ConsoleCapture capture;
    UnloadDictionary(Dictionary());
  }

  // Scores the list under `tokenizer` and checks every token against the
  // table (the classic kind: only tokens known as they are).
  void ExpectScored(int32_t tokenizer) {
    auto scores = std::make_unique<TokenScores>();
    ScoreResult result;
    const Combiner& combiner = CombinerFor(CombiningMethod::kChiSquare, CalculationMode::kWeight);
    ASSERT_EQ(ScoreTokens(Dictionary(), *list_, combiner, *scores, &result, tokenizer), std::size(kListed));
    int32_t found = 0;
    for (std::size_t i = 0; i < std::size(kListed); ++i) {
      const auto& want = kListed[i];
      const bool byVariant = want.variant >= 0;
      const bool expectFound = want.found && (tokenizer == 1 || !byVariant);
      const TokenScore& score = (*scores)[i];
      SCOPED_TRACE(want.token);
      EXPECT_EQ(score.counts.found, expectFound);
      EXPECT_EQ(score.counts.spamCount, expectFound ? want.spam : 0);
      EXPECT_EQ(score.counts.hamCount, expectFound ? want.ham : 0);
      EXPECT_EQ(score.variant, tokenizer == 1 ? want.variant : -1);
      found += expectFound ? 1 : 0;
    }
    EXPECT_EQ(result.wordsFound, found);
  }

  TempDir dir_;
  std::unique_ptr<TokenList> list_;
};

TEST_F(OtherSpellingsTest, TheFullTextKindTakesTheFirstKnownSpellingTheClassicNone) {
  ExpectScored(1);
  ExpectScored(0);
  // The dictionary learned none of them.
  TokenCounts counts;
  TokenItem item;
  item.token = "FREE";
  LookupTokens(Dictionary(), std::span<const TokenItem>(&item, 1), std::span<TokenCounts>(&counts, 1));
  EXPECT_FALSE(counts.found);
}

TEST_F(OtherSpellingsTest, AStoreIsReadOncePerMessageWithTheSpellings) {
  // The same counts in a store: one message per side.
  TokenDictionary& dictionary = Dictionary();
  ClearDictionary(dictionary);
  auto store = std::make_shared<testing::MapStore>(dictionary);
  AttachStore(dictionary, store);
  ASSERT_TRUE(OpenDictionary(dictionary, OpenMode::kCreate).ok());
  for (const TrainingSide side : {TrainingSide::kSpam, TrainingSide::kHam}) {
    auto held = std::make_unique<TokenList>();
    held->countSide = side;
    for (const auto& token : kHeld) {
      const int32_t times = side == TrainingSide::kSpam ? token.spam : token.ham;
      for (int32_t k = 0; k < times; ++k) AddTokenToList(*held, token.token);
    }
    const MessageCounts message{ListedItems(*held), side, side};
    ASSERT_EQ(store->Apply(message).status, StoreStatus::kDone);
    ReleaseTokenList(*held);
  }
  dictionary.loaded = 1;
  store->lookups = 0;
  ExpectScored(1);
  EXPECT_EQ(store->lookups, 1);

  store->failLookups = true;
  auto scores = std::make_unique<TokenScores>();
  ScoreResult result;
  const Combiner& combiner = CombinerFor(CombiningMethod::kChiSquare, CalculationMode::kWeight);
  EXPECT_FALSE(ScoreTokens(dictionary, *list_, combiner, *scores, &result, 1).has_value());
  store->failLookups = false;
}

}  // namespace
}  // namespace rurizuvod

// Finding tokens in a message's token list: after adds, after the list was
// emptied by hand, and among items set by hand.
#include "dictionary/token_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dictionary/token_index.h"

namespace rurizuvod {
namespace {

void Put(TokenList& list, const std::string& text) {
  list.items[static_cast<std::size_t>(list.itemCount++)].token = CopyTokenText(text.c_str());
}

int32_t Find(TokenList& list, const std::string& text) {
  return FindListItem(list, text.c_str(), text.size());
}

TEST(TokenListLookup, FindsEachTextAtItsFirstItem) {
  auto list = std::make_unique<TokenList>();
  for (int i = 0; i < kTokenListSlots; ++i) Put(*list, "tok" + std::to_string(i));
  struct Case {
    std::string text;
    int32_t number;
  };
  const Case cases[] = {{"tok0", 0},    {"tok399", 399}, {"tok57", 57},
                        {"tok400", -1}, {"tok", -1},     {"ok57", -1}};
  for (const Case& test : cases) EXPECT_EQ(Find(*list, test.text), test.number) << test.text;

  // Emptied by setting the count back: old texts are gone, new ones found.
  list->itemCount = 0;
  Put(*list, "fresh");
  EXPECT_EQ(Find(*list, "tok5"), -1);
  EXPECT_EQ(Find(*list, "fresh"), 0);

  // A text released in place is no longer found.
  list->items[0].token.reset();
  EXPECT_EQ(Find(*list, "fresh"), -1);
}

// Appending: a text already listed (by add or by hand) is found, a new one
// takes the next slot, a full list or a negative count takes nothing, and
// a text past the item's room is refused.
TEST(TokenListLookup, FindsOrAppendsInOneStep) {
  auto list = std::make_unique<TokenList>();
  Put(*list, "hand");  // set by hand, not yet in the slots
  struct Case {
    std::string text;
    int32_t number;
    bool added;
    int32_t itemCount;  // after the step
  };
  const Case cases[] = {
      {"hand", 0, false, 1},
      {"word", 1, true, 2},
      {"word", 1, false, 2},
      {"hand", 0, false, 2},
      {"wor", 2, true, 3},
      {std::string(31, 'x'), 3, true, 4},
      {std::string(32, 'x'), -1, false, 4},
  };
  for (const Case& test : cases) {
    bool added = true;
    EXPECT_EQ(FindOrAppendListItem(*list, test.text.c_str(), test.text.size(), &added), test.number)
        << test.text;
    EXPECT_EQ(added, test.added) << test.text;
    EXPECT_EQ(list->itemCount, test.itemCount) << test.text;
  }
  EXPECT_STREQ(list->items[1].token.get(), "word");
  EXPECT_EQ(list->items[3].token.size(), 31u);

  // A full list still finds what it holds and appends nothing.
  while (list->itemCount < kTokenListSlots) Put(*list, "fill" + std::to_string(list->itemCount));
  bool added = true;
  EXPECT_EQ(FindOrAppendListItem(*list, "wor", 3, &added), 2);
  EXPECT_EQ(FindOrAppendListItem(*list, "new!", 4, &added), -1);
  EXPECT_FALSE(added);
  list->itemCount = -1;
  EXPECT_EQ(FindOrAppendListItem(*list, "new!", 4, &added), -1);
  EXPECT_EQ(list->itemCount, -1);
}

// A text set by hand is held in the item: cut to its room, its length and
// hash those of the bytes kept; a null text clears it.
TEST(TokenListLookup, ItemTextsAreHeldInPlace) {
  struct Case {
    const char* text;
    const char* kept;
  };
  const std::string longText(40, 'y');
  const Case cases[] = {
      {"abc", "abc"}, {"", ""}, {longText.c_str(), "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"}, {nullptr, nullptr}};
  for (const Case& test : cases) {
    TokenText text;
    text = "before";
    text = test.text;
    if (test.kept == nullptr) {
      EXPECT_EQ(text, nullptr);
      EXPECT_FALSE(text);
      continue;
    }
    ASSERT_TRUE(text);
    EXPECT_STREQ(text.get(), test.kept);
    EXPECT_EQ(text.size(), std::strlen(test.kept));
    EXPECT_EQ(text.hash(), TokenTextHash(test.kept, std::strlen(test.kept)));
  }
}

// The limit a tokenizer sets: appends stop there, never past the list's
// room, whatever the limit says.
TEST(TokenListLookup, AppendsStopAtTheListsLimit) {
  struct Case {
    int32_t limit;
    int32_t kept;
  };
  const Case cases[] = {{kTokenListSlots, kTokenListSlots},
                        {kTokenListCapacity, kTokenListCapacity},
                        {kTokenListCapacity + 100, kTokenListCapacity},
                        {0, 0}};
  for (const Case& test : cases) {
    auto list = std::make_unique<TokenList>();
    list->limit = test.limit;
    bool added = false;
    for (int i = 0; i < kTokenListCapacity + 10; ++i) {
      const std::string text = "tok" + std::to_string(i);
      FindOrAppendListItem(*list, text.c_str(), text.size(), &added);
    }
    EXPECT_EQ(list->itemCount, test.kept) << test.limit;
    if (test.kept > 0) {
      EXPECT_EQ(Find(*list, "tok" + std::to_string(test.kept - 1)), test.kept - 1);
    }
  }
}

}  // namespace
}  // namespace rurizuvod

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

int32_t Find(TokenList& list, const std::string& text) { return FindListItem(list, text.c_str(), text.size()); }

TEST(TokenListLookup, FindsEachTextAtItsFirstItem) {
  auto list = std::make_unique<TokenList>();
  for (int i = 0; i < kTokenListSlots; ++i) Put(*list, "tok" + std::to_string(i));
  struct Case {
    std::string text;
    int32_t number;
  };
  const Case cases[] = {{"tok0", 0}, {"tok399", 399}, {"tok57", 57}, {"tok400", -1}, {"tok", -1}, {"ok57", -1}};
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

}  // namespace
}  // namespace rurizuvod

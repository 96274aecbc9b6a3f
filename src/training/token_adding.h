// Adding the tokens of a message to the dictionary on its training side.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"
#include "dictionary/token_list.h"

namespace rurizuvod {

// Adds one item on the current trainingSide. A table holding 199,999 rows is
// first cleansed ("*" then the cleanse's own lines). Gives 1 when the token
// was added or updated, 0 when it was dropped.
int32_t AddToken(TokenDictionary& dictionary, const TokenItem& item);
// The same with the IndexHash of the item's text already worked out.
int32_t AddTokenHashed(TokenDictionary& dictionary, const TokenItem& item, uint32_t hash);

// AddToken for items 0 to itemCount - 1 of the list, in order. Gives 1.
int32_t AddTokenList(const TokenList& list, TokenDictionary& dictionary);

}  // namespace rurizuvod

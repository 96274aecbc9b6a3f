// Applying the tokens of a message to the dictionary through its store, with
// the cleanse that makes room in a full table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dictionary/token_dictionary.h"
#include "dictionary/token_list.h"
#include "persistence/store_interface.h"

namespace rurizuvod {

// Applies one message through the dictionary's store. When a table form
// finds its table full (199,999 rows) before a token, "*" is printed and
// the table cleansed; a token that still finds it full is dropped (counted
// as refused), and the next one finds it full in turn. The outcome covers
// the whole message: kDone or kFailed, every token done.
ApplyOutcome ApplyMessage(TokenDictionary& dictionary, const MessageCounts& message);

// Adds one item on the current trainingSide (its count on that side). Gives
// 1 when the token was added or updated, 0 when it was dropped.
int32_t AddToken(TokenDictionary& dictionary, const TokenItem& item);

// Adds items 0 to itemCount - 1 of the list on the dictionary's trainingSide
// (their counts on the list's side), in order, as one message whose total is
// counted elsewhere. Gives 1.
int32_t AddTokenList(const TokenList& list, TokenDictionary& dictionary);

}  // namespace rurizuvod

// The address lists that drive automatic training, matched against a
// message's envelope file, and the tolerances that keep the dictionary's ham
// and spam totals close to each other.
//
// "Good Mail Addresses" holds senders whose authenticated mail is ham;
// "Known Spammer Addresses" holds recipients whose mail is spam. Both are
// comma-separated lists in the filter's configuration key, read afresh on
// every call (a missing value, or one longer than 2047 bytes, is empty).
// Items are used exactly as they stand, blanks included, and may hold '*'
// wildcards; an item matches a whole piece of the envelope text bounded by
// "\r\n,;" or by the text's ends, without regard to letter case.
//
// The envelope file is read in text mode, line by line (pieces of at most
// 24999 bytes); each line's line feed is removed before it is examined.
// Only three keys are looked for, each as the whole first text of a line,
// with case: "Sender=", "Recipients=" and "AuthenticationStatus=" (a decimal
// number). A key anywhere else (inside an address, or in the second or a
// later piece of a long line) is plain text, so an address cannot pose as
// another key. An envelope that cannot be opened matches nothing.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

// 1 when an item of "Good Mail Addresses" matches the text after "Sender="
// of some line and the last "AuthenticationStatus=" line read so far gives 1
// (reading stops as soon as both hold); else 0.
int32_t IsGoodSender(const char* envelopePath);

// 1 when an item of "Known Spammer Addresses" matches the text after
// "Recipients=" of some line; else 0.
int32_t IsKnownSpamRecipient(const char* envelopePath);

// The same two tests with the list given instead of read.
int32_t MatchGoodSender(const char* addressList, const char* envelopePath);
int32_t MatchSpamRecipient(const char* addressList, const char* envelopePath);

// 1 unless ham training would put the ham total more than hamTolerance
// ahead: hamMessages <= spamMessages + hamTolerance, as unsigned 32-bit
// numbers.
int32_t HamTrainingAllowed(const TokenDictionary& dictionary);

// spamMessages <= hamMessages + spamTolerance, as unsigned 32-bit numbers.
int32_t SpamTrainingAllowed(const TokenDictionary& dictionary);

}  // namespace rurizuvod

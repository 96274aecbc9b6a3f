// The -v report: every message file of one folder scored, one console line
// per file, then a ten-band histogram of the spam probabilities and totals.
//
// Contract: VerifyFolder returns the number of files scored. A folder that
// cannot be listed gives 0 and prints nothing; one whose file paths would pass
// 1023 bytes gives 0 after a line refusing it. Entries that are folders or
// whose names begin with "." are skipped. A file whose score failed (the
// failure record) counts in the total but in no band; every other file is
// banded by its SP as the result record prints it (to six decimals), an SP
// below 0 in band 0 and one of 100 or more in band 9.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

int32_t VerifyFolder(TokenDictionary& dictionary, const char* folder);

// The band (0 to 9) of an SP value as a result record prints it.
int BandOf(double spamPercent);

}  // namespace rurizuvod

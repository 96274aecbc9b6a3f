// The -v report: every message file of one folder scored, one console line
// per file, then a ten-band histogram of the spam probabilities and totals.
//
// Contract: VerifyFolder returns the number of files scored. A folder that
// cannot be listed gives 0 and prints nothing; one whose file paths would pass
// 1023 bytes gives 0 after a line refusing it. Entries that are folders or
// whose names begin with "." are skipped. A file that yields no SP value
// (the failure record) counts in the total but in no band; an SP below 0 counts
// in band 0 and one of 100 or more in band 9.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

int32_t VerifyFolder(TokenDictionary& dictionary, const char* folder);

// The band (0 to 9) of an SP value taken from a result record.
int BandOf(double spamPercent);

}  // namespace rurizuvod

// Training single messages from the filter host: as ham or spam on request,
// and automatically when the message's envelope names a good sender or a
// known spam recipient.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

// Trains the message named by the command's <FILENAME> as ham when the
// envelope of <CMDFILE> shows an authenticated good sender (and ham may run
// ahead), else as spam when it names a known spam recipient (and spam may).
// Returns 1.
int32_t AutoTrainFromEnvelope(TokenDictionary& dictionary, const char* command);

// Print their line, train the message (a file that cannot be read is not
// counted), and publish the class's counter. 0 when the path is absent.
int32_t TrainMessageAsHam(TokenDictionary& dictionary, const char* path);
int32_t TrainMessageAsSpam(TokenDictionary& dictionary, const char* path);

}  // namespace rurizuvod

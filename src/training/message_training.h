// Training the dictionary with one message file, as every training path does
// it: folder walks and the filter host alike.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"
#include "message/message_source.h"

namespace rurizuvod {

// Reads the message at `path` (at most 1023 bytes) into `source` and, when
// it could be read, counts it on the dictionary's training side and adds
// its tokens there. Returns 1 when the message was read, 0 when not (an
// unreadable message is not counted).
int32_t TrainMessageFile(TokenDictionary& dictionary, MessageSource& source, const char* path);

}  // namespace rurizuvod

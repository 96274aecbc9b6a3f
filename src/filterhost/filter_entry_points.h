// The engine's surface for a mail server's filter host: load and unload the
// dictionary, and handle one message per command text (score it, stamp its
// header, train automatically, or queue it for training).
//
// Every entry point returns 1. The host may call FilterCommand from several
// threads at once: scoring shares the dictionary lock, everything that
// changes or replaces the dictionary takes it alone.
#pragma once

#include <cstdint>
#include <string>

#include "dictionary/token_dictionary.h"
#include "filterhost/load_outcome.h"

namespace rurizuvod {

int32_t FilterLoad(const char* command, int32_t reserved, char* result, int32_t* resultLength);
int32_t FilterCommand(const char* command, int32_t reserved, char* result, int32_t* resultLength);
int32_t FilterUnload(const char* command, int32_t reserved, char* result, int32_t* resultLength);

// The outcome of the latest load: FilterLoad's or a reload FilterScore
// carried out; none (FILTER_LOAD_NONE) before the first and after
// FilterUnload.
LoadOutcome LatestLoadOutcome();

// Why the calling thread's latest FilterScore gave a failed score, in the
// failing step's own words; "" when it scored or the thread scored nothing.
const std::string& LatestScoreFailure();

// The scoring path of FilterCommand: services the reload flag, scores the
// message, stamps the header with the score's SP text when the host asks,
// writes the result record into `result` (1024 bytes) and its length, and
// trains automatically in training mode.
int32_t FilterScore(TokenDictionary& dictionary, const char* command, char* result, int32_t* resultLength);

// The training-queue callback: keys ending in "_HAM" train as ham, others
// as spam.
void TrainQueuedMessage(std::string key, std::string value);

}  // namespace rurizuvod

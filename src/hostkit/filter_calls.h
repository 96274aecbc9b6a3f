// The filter library's entry points as a host calls them: command texts
// built here, results read into their fields, the load's outcome asked for
// instead of read from printed lines.
//
// Contract: nothing is handed to the engine for a path that cannot be put in
// a command text (see hostkit/command_text.h); such calls give none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hostkit/result_record.h"
#include "rurizuvod/filter.h"

namespace rurizuvod::hostkit {

// FilterLoad with the dictionary (empty: the registry's default one), then
// FilterLoadOutcome.
std::optional<FilterLoadReport> LoadDictionary(std::string_view dictionary);

// FilterCommand scoring the message file (with its envelope file for the
// engine's automatic training, when one is given). A result of a length
// outside the buffer reads as an empty record. A record without SP carries
// the engine's cause (FilterScoreFailure, asked on the same thread).
std::optional<ResultRecord> ScoreMessage(std::string_view message, std::string_view envelope = {});

// FilterUnload.
void UnloadDictionary();

// Where a load leaves a host: scoring with a dictionary that went well;
// scoring, but with something to tell (it holds no token, it is unparsable
// and was read anyway, the table filled up); scoring with the dictionary
// loaded before, the new one not taken; or not scoring at all (missing,
// unreadable, unparsable, read in part, the remote form, nothing loaded).
enum class LoadStanding { kScores, kScoresButSaySo, kScoresWithTheOldOne, kCannotScore };
LoadStanding StandingOf(const FilterLoadReport& report);

// True for the outcomes with which the engine scores with what it read: it
// went through the dictionary (FILTER_LOAD_LOADED to FILTER_LOAD_NO_HEADER),
// or kept the one it held before (FILTER_LOAD_KEPT).
bool LoadReadDictionary(const FilterLoadReport& report);

// One line for a log: "<dictionary>: <outcome>[ (<reason>)], <n> tokens"
// ("..., still scoring with <n> tokens" when the new one was not taken).
std::string DescribeLoad(const FilterLoadReport& report);

}  // namespace rurizuvod::hostkit

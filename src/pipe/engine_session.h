// The engine as the pipe filter uses it, through the library's public entry
// points: load one dictionary, score one spooled message.
#pragma once

#include <string>
#include <string_view>

namespace rurizuvod::pipe {

class ReportRedirect;

// Loads the dictionary (empty: the registry's default one) with FilterLoad.
// The load's report lines go into a private memory file so the outcome can
// be told; afterwards descriptor 1 points at /dev/null. False when the
// dictionary could not be read (or the report could not be kept), so
// nothing should be scored against it.
bool LoadDictionaryForPipe(const std::string& dictionary, ReportRedirect* redirect);

// True when a load report shows a dictionary was read: the closing line of
// the text form (also for an empty file) or of the XML form.
bool LoadReportShowsDictionary(std::string_view report);

// Scores the message file with FilterCommand, header stamping off. Gives
// the result record's SP text, or "" when the message could not be scored.
std::string ScoreSpooledMessage(const std::string& path);

// The text between <SP> and </SP> of a result record, or "".
std::string SpamProbabilityOf(std::string_view resultRecord);

}  // namespace rurizuvod::pipe

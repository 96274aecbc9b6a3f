// The work of each command-line command. argv is the full argument vector.
#pragma once

namespace rurizuvod {

void RunScoreCommand(const char* const* argv);
void RunCreateCommand(const char* const* argv);
void RunVerifyCommand(const char* const* argv);
void RunMergeCommand(const char* const* argv);
void RunReloadCommand(const char* const* argv);
void RunSaveCommand(const char* const* argv);
void RunPruneCommand(const char* const* argv);

}  // namespace rurizuvod

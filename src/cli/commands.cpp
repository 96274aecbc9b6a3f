// Each command prints its line, then hands its arguments to the engine.
#include "cli/commands.h"

#include <cstring>

#include "base/limits.h"
#include "config/filter_settings.h"
#include "config/registry_write.h"
#include "persistence/dictionary_command_lock.h"
#include "persistence/dictionary_store.h"
#include "persistence/forms/redis/redis_address.h"
#include "platform/output/console.h"
#include "scoring/score_message.h"
#include "scoring/verify_folder.h"
#include "training/create_merge.h"
#include "training/dictionary_prune.h"

namespace rurizuvod {
namespace {

// A message path that does not fit a path buffer is refused with a line
// worded like the dictionary path's refusal; scoring then gives FAIL.
void RefuseLongMessagePath(const char* path) {
  if (strnlen(path, kPathSize) > kMaxPathLength) {
    ConsolePrint("Message path refused: longer than %zu bytes: %.64s...\n", kMaxPathLength, path);
  }
}

}  // namespace

void RunScoreCommand(const char* const* argv) {
  ConsolePrint("Testing %s against dictionary %s\n", argv[3], ReportedPath(argv[2]).c_str());
  LoadDictionary(Dictionary(), argv[2]);
  RefuseLongMessagePath(argv[3]);
  const MessageScore score = ScoreMessage(Dictionary(), argv[3]);
  char record[kScoreRecordSize];
  FormatScoreRecord(score, record, sizeof record);
  ConsolePrint("Result=%s\n", record);
  UnloadDictionary(Dictionary());
}

void RunCreateCommand(const char* const* argv) {
  ConsolePrint("Creating %s from Spam=%s and NoSpam=%s\n", ReportedPath(argv[2]).c_str(), argv[3], argv[4]);
  CreateDictionary(argv[3], argv[4], argv[2]);
}

void RunVerifyCommand(const char* const* argv) {
  ConsolePrint("Verify %s against directory =%s\n", ReportedPath(argv[2]).c_str(), argv[3]);
  LoadDictionary(Dictionary(), argv[2]);
  VerifyFolder(Dictionary(), argv[3]);
  UnloadDictionary(Dictionary());
}

void RunMergeCommand(const char* const* argv) {
  ConsolePrint("Merge %s from Spam=%s and NoSpam=%s\n", ReportedPath(argv[2]).c_str(), argv[3], argv[4]);
  DictionaryCommandLock lock(argv[2]);
  MergeDictionary(argv[3], argv[4], argv[2]);
}

namespace {

// Raises a signal flag; a flag that could not be written is said, after the
// command's own line (the filter would otherwise never hear of it).
void RaiseFlag(const char* name) {
  std::string why;
  if (WriteRegistryDword(kFilterKey, name, 1, &why) != 0)
    ConsolePrint("%s could not be set in the settings store: %s\n", name, why.c_str());
}

}  // namespace

void RunReloadCommand(const char* const*) {
  ConsoleWrite("Notifying clients to reload\n");
  RaiseFlag("Bayesian-Reload");
}

void RunSaveCommand(const char* const*) {
  ConsoleWrite("Notifying MTA to save out current dictionary\n");
  RaiseFlag("Bayesian-Save");
}

void RunPruneCommand(const char* const* argv) {
  ConsolePrint("Prune %s \n", ReportedPath(argv[2]).c_str());
  DictionaryCommandLock lock(argv[2]);
  PruneDictionary(argv[2]);
}

}  // namespace rurizuvod

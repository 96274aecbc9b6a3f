// Banner, command table and usage text of the rurizuvod utility.
#include "cli/dispatcher.h"

#include <cstring>
#include <exception>
#include <new>

#include "cli/commands.h"
#include "config/filter_settings.h"
#include "platform/output/console.h"
#include "platform/process/com_library.h"

namespace rurizuvod {
namespace {

struct CommandRow {
  const char* text;
  int argumentCount;  // program name included
  void (*run)(const char* const* argv);
};

// Tested in this order; the first row whose text and count both match runs.
constexpr CommandRow kCommands[] = {
    {"-s", 4, RunScoreCommand}, {"-c", 5, RunCreateCommand}, {"-v", 4, RunVerifyCommand},
    {"-m", 5, RunMergeCommand}, {"-r", 2, RunReloadCommand}, {"-w", 2, RunSaveCommand},
    {"-p", 3, RunPruneCommand},
};

void PrintBanner() {
  ConsoleWrite("Spam Training Command Line Utility. Version 3.5\n");
  ConsoleWrite("Copyright (c) the rurizuvod developers. Free software, without warranty.\n\n");
}

// A command stopped by an exception: one line, unless even that cannot be
// printed.
void ReportStop(const char* reason, const char* detail = "") {
  try {
    ConsolePrint("%s%s\n", reason, detail);
  } catch (...) {
  }
}

}  // namespace

void PrintUsage() {
  ConsoleWrite("Usage: rurizuvod [options] [dictionary, paths]\n\n");
  ConsoleWrite("    -c dictionary spampath hampath \n\tCreate Dictionary\n");
  ConsoleWrite(
      "    -v dictionary messagepath \n\tVerify messages in the folder against the nominated Dictionary\n");
  ConsoleWrite("    -s dictionary message \n\tScore a single message against the nominated Dictionary\n");
  ConsoleWrite(
      "    -m dictionary spampath hampath \n\tMerge Spam and NoSpam folders into nominated Dictionary\n");
  ConsoleWrite("    -r \n\tNotifies spam Filter to reload all dictionaries\n");
  ConsoleWrite("    -w \n\tNotifies MTA to save out current dictionary being trained\n");
  ConsoleWrite("    -p dictionary \n\tPrunes the Dictionary to allow insertion of more words\n");
  ConsoleWrite("\n");
}

int RunCommandLine(int argc, const char* const* argv) {
  try {
    PrintBanner();
    if (argc < 2) {
      PrintUsage();
      return 1;
    }
    ComLibrary com;  // initialised for this thread until the command is done
    LoadFilterSettings();
    for (const CommandRow& row : kCommands) {
      if (argc == row.argumentCount && std::strcmp(argv[1], row.text) == 0) {
        row.run(argv);
        com.Release();
        return 1;
      }
    }
    com.Release();
    PrintUsage();
  } catch (const std::bad_alloc&) {
    // Each save finished before this point or was abandoned with its
    // temporary file, and every lock was let go on the way out: the
    // dictionary files are whole.
    ReportStop("Out of memory: the command stopped before it finished; nothing more was saved");
  } catch (const std::exception& error) {
    ReportStop("The command stopped before it finished: ", error.what());
  }
  return 1;
}

}  // namespace rurizuvod

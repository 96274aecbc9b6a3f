// Folder verification: score each message file, band its SP value, report.
#include "scoring/verify_folder.h"

#include <memory>
#include <vector>

#include "base/fixed_text.h"
#include "config/filter_settings.h"
#include "message/message_source.h"
#include "platform/files/folder_files.h"
#include "platform/output/console.h"
#include "platform/process/clock.h"
#include "scoring/score_message.h"

namespace rurizuvod {
namespace {

constexpr int kBands = 10;

}  // namespace

int BandOf(double spamPercent) {
  // Out-of-range values (only a damaged dictionary can give them) go to the
  // nearest end band instead of outside the histogram.
  if (!(spamPercent >= 0.0)) return 0;
  if (spamPercent >= 100.0) return kBands - 1;
  int band = static_cast<int>(spamPercent / 10.0);
  return band < kBands ? band : kBands - 1;
}

int32_t VerifyFolder(TokenDictionary& dictionary, const char* folder) {
  // Read afresh for every verification, so a changed mode takes effect
  // without restarting anything.
  ReadCalculationMode();
  int32_t bands[kBands] = {};
  int32_t files = 0;
  long start = MonotonicMillis();

  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, &entries)) return 0;
  if (!FilePathsFit(folder, entries)) {
    ConsolePrint("Folder path refused: file paths would pass %zu bytes: %.64s...\n", kMaxPathLength, folder);
    return 0;
  }

  FixedText<kPathSize> path;
  auto source = std::make_unique<MessageSource>();  // one record serves the whole folder
  for (const FolderEntry& entry : entries) {
    if (!IsMessageFile(entry)) continue;
    ++files;
    path.Format("%s/%s", folder, entry.name.c_str());
    ConsolePrint("%s: ", entry.name.c_str());
    const MessageScore score = ScoreMessage(dictionary, path.c_str(), *source);
    // A failed score carries no SP value; such a file is counted but banded nowhere.
    if (score.failed) continue;
    // Banded by the SP the record shows, so a value printed as 10.000000 goes
    // to band 1 even when its single-precision value lies just below 10.
    ++bands[BandOf(SpamPercentAsPrinted(score))];
  }

  ConsoleWrite("Results: \r\n");
  for (int band = 0; band < kBands; ++band) ConsolePrint("Percentile: %d%% %d\n", band * 10, bands[band]);
  long elapsed = MonotonicMillis() - start;
  ConsoleWrite("\nDictionary Verify Completed:\n");
  ConsolePrint("Time Taken: %ld milliseconds\n", elapsed);
  ConsolePrint("Verified: %ld files\n", static_cast<long>(files));
  ConsolePrint("Dictionary Size: %ld tokens\n", static_cast<long>(dictionary.rowsUsed));
  return files;
}

}  // namespace rurizuvod

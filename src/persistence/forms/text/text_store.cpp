// The text form's store: the table store with the text file's reader and
// writer, and an account of its last read that takes a second look at the
// file (the reader lets a missing file pass as an empty dictionary).
#include "persistence/forms/text/text_store.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fixed_text.h"
#include "persistence/forms/table/table_store.h"
#include "persistence/forms/text/text_dictionary.h"
#include "platform/files/text_file.h"

namespace rurizuvod {
namespace {

constexpr std::string_view kTextHeader = "Token\t";

// A second look at a file the load has just read.
struct FileLook {
  int openError = 0;  // errno of the open; 0 when it opened
  bool holdsBytes = false;
  bool startsWithHeader = false;
};

FileLook LookAtFile(const char* path) {
  FileLook look;
  UniqueFd fd = OpenRegularFile(path);
  if (!fd.valid()) {
    look.openError = errno;
    return look;
  }
  char start[kTextHeader.size()];
  std::size_t got = 0;
  for (long n; got < sizeof start && (n = ReadSome(fd.get(), start + got, sizeof start - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  look.holdsBytes = got > 0;
  look.startsWithHeader = std::string_view(start, got) == kTextHeader;
  return look;
}

bool IsMissingFileError(int error) { return error == ENOENT || error == ENOTDIR; }

OpenReport Found(OpenFinding finding, int error, std::string reason) {
  OpenReport report;
  report.finding = finding;
  report.systemError = error;
  report.reason = std::move(reason);
  return report;
}

class TextStore final : public TableStore {
 public:
  using TableStore::TableStore;

  OpenReport LastOpen() const override {
    const TokenDictionary& table = dictionary();
    const FileLook look = LookAtFile(table.path);
    const bool nothingRead = table.rowsUsed == 0 && table.spamMessages == 0 && table.hamMessages == 0;
    OpenReport report;
    if (table.loadFailed) {
      // The reader marks a file that is there but could not be opened, and
      // one whose read broke off.
      if (look.openError != 0) {
        report = Found(OpenFinding::kUnreadable, look.openError, SystemErrorText(look.openError));
      } else {
        FixedText<96> reason;
        reason.Format("a read failed after %ld tokens", static_cast<long>(table.rowsUsed));
        report = Found(OpenFinding::kPartial, 0, std::string(reason.view()));
      }
    } else if (look.openError != 0 && nothingRead) {
      // An open the reader let pass unmarked failed on a missing file.
      const OpenFinding finding =
          IsMissingFileError(look.openError) ? OpenFinding::kMissing : OpenFinding::kUnreadable;
      report = Found(finding, look.openError, SystemErrorText(look.openError));
    } else if (look.holdsBytes && !look.startsWithHeader) {
      report = Found(OpenFinding::kNoHeader, 0, "the first line is not a Token<TAB>spam<TAB>ham header");
    } else {
      report = TableStore::LastOpen();
    }
    report.keepFromSave = table.loadFailed;
    return report;
  }

 protected:
  bool ReadFile() override { return ReadTextDictionary(dictionary()) == 1; }
  Status WriteFile() override { return WriteTextFile(dictionary()); }
};

}  // namespace

std::unique_ptr<DictionaryStore> MakeTextStore(const char* path, TokenDictionary& table,
                                               const StoreTraits& traits) {
  return std::make_unique<TextStore>(path, table, traits);
}

}  // namespace rurizuvod

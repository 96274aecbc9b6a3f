// The XML form's store: the table store with the XML reader and writer. It
// keeps the document of a read that failed (the reason is in its
// ParseError), for the account of its last open; one that went well lets
// the document go.
#include "persistence/forms/xml/xml_store.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "base/fixed_text.h"
#include "persistence/forms/table/table_store.h"
#include "persistence/forms/xml/xml_dictionary.h"
#include "persistence/forms/xml/xml_document.h"
#include "persistence/forms/xml/xml_error.h"

namespace rurizuvod {
namespace {

bool IsMissingFileError(int error) { return error == ENOENT || error == ENOTDIR; }

// The errno inside a document service code of the system facility, else 0.
int SystemErrorOf(uint32_t code) {
  const uint32_t systemFacility = XmlCodeFromSystemError(ENOENT) & 0xFFFF0000u;
  return (code & 0xFFFF0000u) == systemFacility ? static_cast<int>(code & 0xFFFFu) : 0;
}

OpenReport Found(OpenFinding finding, int error, std::string reason) {
  OpenReport report;
  report.finding = finding;
  report.systemError = error;
  report.reason = std::move(reason);
  return report;
}

// What a kept document says about the read that failed.
OpenReport FoundInDocument(const XmlDocument& kept) {
  const XmlParseError& error = kept.ParseError();
  if (error.errorCode == 0) {
    return Found(OpenFinding::kUnparsable, 0, "the document holds no ELEMENTS/ENTRIES element");
  }
  if (error.errorCode == kXmlUnspecifiedFailure) {
    FixedText<512> reason;
    reason.Format("line %ld, char %ld: %s", static_cast<long>(error.line), static_cast<long>(error.linepos),
                  error.reason.c_str());
    return Found(OpenFinding::kUnparsable, 0, std::string(reason.view()));
  }
  // A file that could not be read, or an address that could not be fetched.
  const int systemError = SystemErrorOf(error.errorCode);
  return Found(IsMissingFileError(systemError) ? OpenFinding::kMissing : OpenFinding::kUnreadable,
               systemError, error.reason.empty() ? XmlErrorMeaning(error.errorCode) : error.reason);
}

class XmlStore final : public TableStore {
 public:
  using TableStore::TableStore;

  OpenReport LastOpen() const override {
    OpenReport report;
    if (const int32_t version = XmlServiceVersion(); version != 3) {
      FixedText<96> reason;
      reason.Format("no XML document service for XML Version %ld", static_cast<long>(version));
      report = Found(OpenFinding::kUnreadable, 0, std::string(reason.view()));
    } else if (state_.document != nullptr) {
      report = FoundInDocument(*state_.document);
    } else {
      report = TableStore::LastOpen();
    }
    report.keepFromSave = dictionary().loadFailed;
    return report;
  }

 protected:
  bool ReadFile() override { return ReadXmlDictionary(dictionary(), state_) == 1; }
  Status WriteFile() override {
    if (WriteXmlDictionary(dictionary()) == 1) return Status::Ok();
    return Status::IOError("the XML document could not be saved");
  }

 private:
  XmlReadState state_;
};

}  // namespace

std::unique_ptr<DictionaryStore> MakeXmlStore(const char* path, TokenDictionary& table,
                                              const StoreTraits& traits) {
  return std::make_unique<XmlStore>(path, table, traits);
}

}  // namespace rurizuvod

// Session lines of the remote dictionary service. The socket library the
// service would need has nothing to start or stop on this platform.
#include "persistence/forms/remote/remote_session.h"

#include "persistence/forms/table/table_store.h"
#include "platform/output/console.h"

namespace rurizuvod {

int32_t OpenRemoteDictionarySession(TokenDictionary&) {
  ConsoleWrite("Initiating Shared Dictionary Service with Remote Quorvex Content Analysis Service\n");
  ConsoleWrite("Opened Session Quorvex Content Analysis Service\n");
  return 0;
}

int32_t CloseRemoteDictionarySession(TokenDictionary&) {
  ConsoleWrite("Closing Session Quorvex Content Analysis Service\n");
  ConsoleWrite("Closed Session Quorvex Content Analysis Service\n");
  return 0;
}

namespace {

// The session operations give 0 by design; the form's read and write are
// done all the same.
class RemoteStore final : public TableStore {
 public:
  using TableStore::TableStore;

  OpenReport LastOpen() const override {
    OpenReport report;
    report.finding = OpenFinding::kNoTokens;
    report.reason = "the remote dictionary service form reads no tokens";
    return report;
  }
  std::optional<uint64_t> SizeOnDisk() const override { return std::nullopt; }

 protected:
  bool ReadFile() override {
    OpenRemoteDictionarySession(dictionary());
    return true;
  }
  Status WriteFile() override {
    CloseRemoteDictionarySession(dictionary());
    return Status::Ok();
  }
};

}  // namespace

std::unique_ptr<DictionaryStore> MakeRemoteStore(const char* path, TokenDictionary& table,
                                                 const StoreTraits& traits) {
  return std::make_unique<RemoteStore>(path, table, traits);
}

}  // namespace rurizuvod

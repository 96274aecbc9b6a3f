// A store form for tests: every count in a std::map, nothing on disk. It
// holds no index, keeps a digest record and the tokenizer, and counts the
// calls the engine makes, so a test can see that scoring looks a message up
// in one batch and training applies a message as one unit. Not in the form
// table: tests attach it (AttachStore). It keeps what it holds across Close
// and Open, as a database in a folder would; several stores may share what
// is held (Shared), as handles on one database do. A create builds beside
// it and Commit puts the build in its place.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "dictionary/token_dictionary.h"
#include "persistence/store_interface.h"

namespace rurizuvod::testing {

class MapStore final : public DictionaryStore {
 public:
  static const StoreTraits kTraits;

  // What every handle on one map sees.
  struct Contents {
    std::map<std::string, TokenCounts, std::less<>> tokens;
    MessageTotals totals;
    std::map<std::string, TrainingSide, std::less<>> digests;
    std::optional<int32_t> tokenizer;
  };
  struct Shared {
    std::shared_mutex mutex;
    Contents contents;
  };

  // The dictionary it is attached to (a store never writes into it), and
  // what it shares with other handles (none: a map of its own).
  explicit MapStore(TokenDictionary&, std::shared_ptr<Shared> shared = std::make_shared<Shared>())
      : DictionaryStore(kTraits, "map:"), shared_(std::move(shared)) {}
  const std::shared_ptr<Shared>& shared() const { return shared_; }

  Status Open(OpenMode mode) override;
  OpenReport LastOpen() const override;
  StoreFigures Figures() override;
  bool Lookup(std::span<const TokenItem> tokens, std::span<TokenCounts> counts,
              MessageTotals* totals) override;
  ApplyOutcome Apply(const MessageCounts& message) override;
  MessageTotals Totals() override;
  Status ForEachToken(const TokenVisitor& visitor) override;
  Status RemoveTokens(std::span<const TokenItem> tokens) override;
  DigestAnswer FindDigest(std::string_view digest, TrainingSide* side) override;
  LearnResult LearnUnit(const MessageCounts& message, LearnAction action, std::string_view digest,
                        Status* failure) override;
  std::optional<int32_t> TrainedTokenizer() override;
  Status RecordTokenizer(int32_t tokenizer) override;
  Status Commit() override;
  void Close() override;

  // What the store holds, for checks.
  std::map<std::string, TokenCounts> counts() const;

  // Calls made so far.
  std::atomic<int> lookups{0};
  std::atomic<int> applies{0};
  std::atomic<int> commits{0};
  // While set, Lookup fails as a server that does not answer would.
  std::atomic<bool> failLookups{false};
  // Apply and Learn fail (nothing applied) once this many units have gone
  // through; negative: never.
  std::atomic<int> failAppliesAfter{-1};

 private:
  // One message's counts on one side, under the caller's lock; whether
  // anything moved.
  bool ApplyLocked(const MessageCounts& message, TrainingSide side, CountChange change);
  // The build of a create, else what is held; under the shared mutex.
  Contents& Live() const;

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Contents> building_;
};

}  // namespace rurizuvod::testing

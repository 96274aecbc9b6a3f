// The Redis form: a dictionary kept on a Redis server, shared live by every
// host that names it (redis_address.h gives the path forms). A store form
// (store_interface.h): nothing is read at Open but the totals, every change
// is one server-side script (redis_dictionary.lua), and scoring reads one
// message's tokens and the totals in one round trip.
//
// Contract (beyond store_interface.h):
// - Connections: taken from a small pool and given back after each call, so
//   scoring threads each use their own; one that failed is dropped and the
//   next call connects anew. Every wait ends within "Bayesian Store Timeout".
// - A create (Open kCreate) writes a fresh generation of the dictionary
//   beside the one in use, which every other host keeps reading; Commit puts
//   it in use in one step and then removes the generations before it (SCAN
//   and UNLINK in batches). A create that is never committed (its save was
//   refused, it failed) is removed at Close and leaves the dictionary as it
//   was.
// - The purge visits the tokens with SCAN (never KEYS) and removes a token
//   only while its counts are still those it judged, so an increment made
//   meanwhile by another host is never lost.
// - Open counts the tokens held (Figures) and prints the text form's
//   "Dictionary Load Status" lines; each unit adds the tokens it created.
// - Subtracting drops a token it leaves with two zero counts.
// - Failures print "Dictionary <path>: <why>" with the password masked;
//   the same failure is printed once until an operation succeeds again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "persistence/forms/redis/redis_address.h"
#include "persistence/store_interface.h"
#include "platform/stores/redis_connection.h"

namespace rurizuvod {

class RedisStore final : public DictionaryStore {
 public:
  RedisStore(const char* path, const StoreTraits& traits);
  ~RedisStore() override;

  Status Open(OpenMode mode) override;
  // Found: the server answered and the dictionary could be read (the tokens
  // of the one in use); else unreadable, with why.
  OpenReport LastOpen() const override;
  StoreFigures Figures() override { return figures_; }
  bool Lookup(std::span<const TokenItem> tokens, std::span<TokenCounts> counts,
              MessageTotals* totals) override;
  ApplyOutcome Apply(const MessageCounts& message) override;
  ApplyOutcome ApplyBatch(std::span<const MessageCounts> messages) override;
  MessageTotals Totals() override;
  Status ForEachToken(const TokenVisitor& visitor) override;
  Status RemoveTokens(std::span<const TokenItem> tokens) override;
  DigestAnswer FindDigest(std::string_view digest, TrainingSide* side) override;
  LearnResult LearnUnit(const MessageCounts& message, LearnAction action, std::string_view digest,
                        Status* failure) override;
  std::optional<int32_t> TrainedTokenizer() override;
  Status RecordTokenizer(int32_t tokenizer) override;
  Status Commit() override;
  bool Present() override;
  void Close() override;

 private:
  struct Info;
  class Borrowed;

  // A connection from the pool, or a new one; none (the failure printed)
  // when the server cannot be reached.
  std::unique_ptr<RedisConnection> Take();
  void GiveBack(std::unique_ptr<RedisConnection> connection);
  // Runs the dictionary script with `verb` and its arguments on the
  // generation this store works on; an empty reply (the failure printed)
  // when it could not run or the server refused it.
  RedisReply Run(std::string_view verb, std::vector<std::string_view> arguments);
  RedisReply Run(std::string_view verb, std::vector<std::string_view> arguments,
                 const std::string& generation);
  std::optional<Info> ReadInfo();
  // Removes every key of the generations the predicate picks, by SCAN.
  bool DropGenerations(const std::string& match, bool (*picks)(int64_t generation, int64_t given),
                       int64_t given);
  ApplyOutcome ApplyMessages(std::span<const MessageCounts> messages);
  void MirrorTotals(long long spam, long long ham);
  // Adds the tokens a unit added to the dictionary's row count, which the
  // reports print as its size.
  void CountCreated(const RedisValue& created);
  void Report(const std::string& failure);
  // The failure last reported, else `otherwise`, as a status.
  Status Failure(const char* otherwise);
  // Records an Open that could not read the dictionary.
  Status FailOpen(std::string reason);
  // Walks the keys that match `match` a SCAN page at a time, handing each
  // page's array of keys to `page`; false when a page cannot be read (said
  // through Report) or `page` gives false.
  bool ScanPages(RedisConnection& connection, const std::string& match,
                 const std::function<bool(RedisValue keys)>& page);
  void Succeeded();

  // Set at Open, read by every call after it.
  RedisAddress address_;
  std::string meta_;  // "{P}:meta"
  std::string tag_;   // "{P}:"
  bool addressValid_ = false;
  OpenMode mode_ = OpenMode::kRead;
  std::string building_;  // the generation a create writes, until Commit puts it in use
  bool createFailed_ = false;
  OpenReport lastOpen_;
  StoreFigures figures_;

  mutable std::mutex poolGuard_;
  std::vector<std::unique_ptr<RedisConnection>> idle_;
  std::mutex reportGuard_;
  std::string lastReported_;
};

std::unique_ptr<DictionaryStore> MakeRedisStore(const char* path, TokenDictionary& table,
                                                const StoreTraits& traits);

}  // namespace rurizuvod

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
// - Servers (redis_nodes.h): writes go to the master (named by the Sentinels
//   for a sentinel address, followed through MOVED in a cluster), lookups to
//   a replica when the address asks for one. A call is sent again after a
//   redirection, a demotion or, for a Sentinel or cluster address, a lost
//   connection, except a batch of messages whose answer was lost (it could
//   count twice). wait=N sends WAIT N with every change, in its round trip.
// - A create (Open kCreate) writes a fresh generation of the dictionary
//   beside the one in use (its messages summed per token and sent in
//   pipelined batches, the digests of the messages it learned with them),
//   which every other host keeps reading; Commit puts
//   it in use in one step and then removes the generations before it (SCAN
//   and UNLINK in batches). A create that is never committed (its save was
//   refused, it failed) is removed at Close and leaves the dictionary as it
//   was. So does a create during which any call failed (the server's memory
//   ran out, say): Commit refuses to put a partial dictionary in use.
// - A store opened to write or create is refused when the server's
//   maxmemory-policy may evict keys (allkeys-*).
// - The purge visits the tokens with SCAN (never KEYS) and removes a token
//   only while its counts are still those it judged, so an increment made
//   meanwhile by another host is never lost; a create's purge before any of
//   its counts were sent runs on the sums held here.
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
#include <unordered_map>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "persistence/forms/redis/redis_address.h"
#include "persistence/forms/redis/redis_nodes.h"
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
  DigestAnswer FindAnyDigest(std::span<const std::string_view> digests, TrainingSide* side,
                             std::size_t* which) override;
  LearnResult LearnUnit(const MessageCounts& message, LearnAction action, std::string_view digest,
                        Status* failure) override;
  std::optional<int32_t> TrainedTokenizer() override;
  Status RecordTokenizer(int32_t tokenizer) override;
  Status Commit() override;
  bool Present() override;
  void Close() override;

 private:
  // What the info call reads.
  struct Info {
    std::string generation;
    MessageTotals totals;
    int64_t tokens = 0;
    std::optional<int32_t> tokenizer;
    std::string policy;  // the server's maxmemory-policy, when asked for
  };
  // A connection taken for a call, with what it was made for.
  struct Lease {
    std::unique_ptr<RedisConnection> connection;
    bool replica = false;     // to a replica, for lookups
    uint64_t generation = 0;  // of the servers in use when it was taken
  };
  struct Idle {
    uint64_t generation = 0;
    bool replica = false;
    std::unique_ptr<RedisConnection> connection;
  };

  // A connection from the pool, or a new one: to a replica for a reader
  // when the address asks for it and one serves, else to the server that
  // takes writes. None (the failure printed) when no server can be reached.
  Lease Take(bool reader);
  void GiveBack(Lease lease);
  // Asks the server that takes writes for its replicas (ROLE).
  void FindReplicas();
  // Sends the command, and with waitFor (not "" or "0") a WAIT for that
  // many replicas in the same round trip (its reply into *waited).
  RedisReply Send(RedisConnection& connection, const std::vector<std::string_view>& command,
                  const std::string& waitFor, const std::string& waitMs, RedisReply* waited);
  // One call sent to the node an ASK answer named, after ASKING.
  RedisReply AskElsewhere(const RedisHostPort& node, const std::vector<std::string_view>& command);
  // The reply of a call that reached a server: empty (the failure printed)
  // when it is an error, or fewer replicas than asked for acknowledged it.
  RedisReply Checked(RedisReply reply, const RedisReply& waited);
  // Runs the dictionary script with `verb` and its arguments on the
  // generation this store works on; an empty reply (the failure printed)
  // when it could not run or the server refused it.
  RedisReply Run(std::string_view verb, std::vector<std::string_view> arguments);
  RedisReply Run(std::string_view verb, std::vector<std::string_view> arguments,
                 const std::string& generation);
  // The info call (with the server's maxmemory-policy when asked); what it
  // read also answers Totals and TrainedTokenizer until another call runs.
  std::optional<Info> ReadInfo(bool withPolicy = false);
  std::optional<Info> FreshInfo();
  // For a store opened to write: false (said through Report, and nothing
  // more is written) when the server may evict keys of its own accord (an
  // allkeys-* maxmemory-policy), which would lose counts while every learn
  // reports success.
  bool EvictionIsSafe(const std::string& policy);
  // Removes every key of the generations the predicate picks, by SCAN.
  bool DropGenerations(const std::string& match, bool (*picks)(int64_t generation, int64_t given),
                       int64_t given);
  ApplyOutcome ApplyMessages(std::span<const MessageCounts> messages);
  // A create's added messages are summed per token, to go in pipelined
  // script calls; SendQueued sends them (every other call of the store
  // sends them first).
  ApplyOutcome QueueMessages(std::span<const MessageCounts> messages);
  bool SendQueued();
  // A create's Learn: the steps on its counts (added ones summed as any
  // added message) and its digest record, held here until Commit sends it
  // (SendCreatedDigests, pipelined).
  LearnResult LearnCreated(const MessageCounts& message, LearnAction action, std::string_view digest,
                           Status* failure);
  bool SendCreatedDigests();
  // A create that has sent none of its counts yet: they are all in summed_.
  bool HoldsAllSums() const;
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

  RedisNodes nodes_;
  // A create's counts not yet sent (a create is built by one thread).
  struct Sums {
    int64_t spam = 0;
    int64_t ham = 0;
  };
  std::unordered_map<std::string, Sums> summed_;
  int64_t summedSpam_ = 0;
  int64_t summedHam_ = 0;
  bool sentSums_ = false;
  LearnedRecord createdDigests_;
  std::mutex freshGuard_;
  std::optional<Info> fresh_;
  long freshAt_ = 0;
  // The digest FindDigest read last and its record, for the Learn of the
  // same message that follows.
  std::optional<std::string> seenDigest_;
  std::optional<TrainingSide> seenSide_;
  mutable std::mutex poolGuard_;
  std::vector<Idle> idle_;
  std::mutex reportGuard_;
  std::string lastReported_;
};

std::unique_ptr<DictionaryStore> MakeRedisStore(const char* path, TokenDictionary& table,
                                                const StoreTraits& traits);

}  // namespace rurizuvod

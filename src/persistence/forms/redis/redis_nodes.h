// Which Redis server takes a dictionary's writes and which serves its
// lookups, for every address form: the address's own server; the node a
// cluster's MOVED answer named; the master the Sentinels name (asked again
// after a failure); and, when the address asks for replica reads, a replica
// of that server found with ROLE.
//
// Contract: thread-safe. Every change of the servers in use raises
// generation(), so connections made before it are not handed out again.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "persistence/forms/redis/redis_address.h"
#include "platform/stores/redis_connection.h"

namespace rurizuvod {

class RedisNodes {
 public:
  void Reset(const RedisAddress& address);

  // The server that takes writes now (for a sentinel address, asked of the
  // Sentinels when none is known). False, with *why, when none answers.
  bool Primary(RedisEndpoint* endpoint, std::string* why);
  // A replica to read from: none when the address does not ask for replica
  // reads, or none is known (then FoundReplicas may say which there are).
  std::optional<RedisEndpoint> Replica();
  bool ReplicaWanted();  // replica reads asked for and no replica known yet
  // The replicas the primary listed (ROLE); an empty list: read from the primary.
  void FoundReplicas(const std::vector<RedisHostPort>& replicas);
  void ReplicaFailed();  // reads go to the primary until the next Forget

  void Moved(const RedisHostPort& node);  // a cluster node owns the slot
  void Forget();                          // a failure: find the servers again
  uint64_t generation() const;
  bool CanFailOver() const;  // a Sentinel or cluster address: asking again may help

 private:
  bool AskSentinels(std::string* why);
  RedisEndpoint At(const RedisHostPort& node, RedisEndpoint::Role role) const;

  mutable std::mutex guard_;
  RedisAddress address_;
  std::optional<RedisHostPort> primary_;  // known, or empty: find it
  std::optional<RedisHostPort> replica_;
  bool replicaSought_ = false;
  bool clustered_ = false;  // a MOVED answer came
  uint64_t generation_ = 0;
};

// The node of a "MOVED 7920 10.0.0.5:7002" or "ASK ..." answer.
std::optional<RedisHostPort> RedirectTarget(std::string_view answer);

}  // namespace rurizuvod

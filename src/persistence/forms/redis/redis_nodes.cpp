// Finding a dictionary's servers: Sentinels, cluster redirections, replicas.
#include "persistence/forms/redis/redis_nodes.h"

#include <charconv>
#include <random>

namespace rurizuvod {

// Rebuilds every piece of routing state from the new address. For a plain or cluster address, the
// primary is the address's own host and port. For a sentinel address it stays empty, so the first
// Primary call asks the Sentinels. Raising generation_ makes pooled connections stale.
void RedisNodes::Reset(const RedisAddress& address) {
  std::lock_guard<std::mutex> hold(guard_);
  address_ = address;
  primary_.reset();
  if (address_.sentinels.empty()) primary_ = RedisHostPort{address_.endpoint.host, address_.endpoint.port};
  replica_.reset();
  replicaSought_ = false;
  clustered_ = false;
  ++generation_;
}

// Starts from the address's endpoint, which carries credentials, timeout and database. An empty
// node host keeps the address's own host, port and socket path, so a unix-socket address still
// connects through its socket; a named node replaces them and drops the socket path.
RedisEndpoint RedisNodes::At(const RedisHostPort& node, RedisEndpoint::Role role) const {
  RedisEndpoint endpoint = address_.endpoint;
  if (!node.host.empty()) {
    endpoint.host = node.host;
    endpoint.port = node.port;
    endpoint.socketPath.clear();
  }
  endpoint.role = role;
  endpoint.readOnlyInCluster = role == RedisEndpoint::Role::kReplica;
  return endpoint;
}

// Called with guard_ held. Tries each Sentinel in turn, and the first one that names the master
// sets primary_. Each Sentinel is reached with only its host, port and the timeout. *why receives
// only the last failure seen.
bool RedisNodes::AskSentinels(std::string* why) {
  std::string last = "no Sentinel answered";
  for (const RedisHostPort& sentinel : address_.sentinels) {
    RedisEndpoint asked;
    asked.host = sentinel.host;
    asked.port = sentinel.port;
    asked.timeoutMs = address_.endpoint.timeoutMs;
    std::string failure;
    const std::unique_ptr<RedisConnection> connection = RedisConnection::Open(asked, &failure);
    if (!connection) {
      last = "Sentinel " + sentinel.host + ":" + std::to_string(sentinel.port) + ": " + failure;
      continue;
    }
    const std::vector<std::string_view> question = {"SENTINEL", "get-master-addr-by-name",
                                                    address_.masterName};
    const RedisReply reply = connection->Command(question);
    const RedisValue value(reply.get());
    if (!reply || value.Size() != 2) {
      last = "Sentinel " + sentinel.host + ":" + std::to_string(sentinel.port) + " knows no master " +
             address_.masterName + (reply ? "" : ": " + connection->failure());
      continue;
    }
    int port = 0;
    const std::string_view text = value[1].Text();
    // A port text that does not parse leaves port at 0.
    std::from_chars(text.data(), text.data() + text.size(), port);
    primary_ = RedisHostPort{std::string(value[0].Text()), port};
    return true;
  }
  *why = last;
  return false;
}

// Without Sentinels or a MOVED answer, the empty node keeps the address's endpoint as it was.
// Reset and Forget always set primary_ for such addresses, so the dereference is reached only once
// a primary is known.
bool RedisNodes::Primary(RedisEndpoint* endpoint, std::string* why) {
  std::lock_guard<std::mutex> hold(guard_);
  if (!primary_ && !AskSentinels(why)) return false;
  // Through Sentinels the server must still be the master when we connect.
  *endpoint = At(address_.sentinels.empty() && !clustered_ ? RedisHostPort{} : *primary_,
                 address_.sentinels.empty() ? RedisEndpoint::Role::kAny : RedisEndpoint::Role::kMaster);
  return true;
}

std::optional<RedisEndpoint> RedisNodes::Replica() {
  std::lock_guard<std::mutex> hold(guard_);
  if (!address_.readFromReplica || !replica_) return std::nullopt;
  return At(*replica_, RedisEndpoint::Role::kReplica);
}

bool RedisNodes::ReplicaWanted() {
  std::lock_guard<std::mutex> hold(guard_);
  // replicaSought_ stops repeated ROLE queries after an empty list or a failed replica, until
  // Reset, Moved or Forget clears it.
  return address_.readFromReplica && !replica_ && !replicaSought_;
}

void RedisNodes::FoundReplicas(const std::vector<RedisHostPort>& replicas) {
  std::lock_guard<std::mutex> hold(guard_);
  replicaSought_ = true;
  if (replicas.empty()) return;
  // Hosts spread their lookups over the replicas.
  std::random_device seed;
  // Picks one replica per choice. The generation is not raised here, because no connection to this
  // replica exists yet.
  replica_ = replicas[seed() % replicas.size()];
}

void RedisNodes::ReplicaFailed() {
  std::lock_guard<std::mutex> hold(guard_);
  replica_.reset();
  replicaSought_ = true;
  // Raising generation_ drops the pooled replica connections, so lookups stop reaching the failed
  // replica.
  ++generation_;
}

void RedisNodes::Moved(const RedisHostPort& node) {
  std::lock_guard<std::mutex> hold(guard_);
  const std::string host =
      node.host.empty() ? (primary_ && !primary_->host.empty() ? primary_->host : address_.endpoint.host)
                        : node.host;
  primary_ = RedisHostPort{host, node.port};
  clustered_ = true;
  replica_.reset();
  replicaSought_ = false;
  ++generation_;
}

void RedisNodes::Forget() {
  std::lock_guard<std::mutex> hold(guard_);
  // Sentinels are asked again; a cluster is entered again through the
  // address's node, which redirects to the slot's master now.
  primary_.reset();
  // clustered_ stays set, so a cluster address can still fail over after this.
  if (address_.sentinels.empty()) primary_ = RedisHostPort{address_.endpoint.host, address_.endpoint.port};
  replica_.reset();
  replicaSought_ = false;
  ++generation_;
}

uint64_t RedisNodes::generation() const {
  std::lock_guard<std::mutex> hold(guard_);
  return generation_;
}

bool RedisNodes::CanFailOver() const {
  std::lock_guard<std::mutex> hold(guard_);
  return !address_.sentinels.empty() || clustered_;
}

std::optional<RedisHostPort> RedirectTarget(std::string_view answer) {
  // "MOVED <slot> <host>:<port>" (an IPv6 host holds colons: the port is after the last).
  const std::size_t space = answer.rfind(' ');
  const std::size_t colon = answer.rfind(':');
  if (space == std::string_view::npos || colon == std::string_view::npos || colon < space)
    return std::nullopt;
  RedisHostPort node;
  node.host = std::string(answer.substr(space + 1, colon - space - 1));
  const std::string_view port = answer.substr(colon + 1);
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), node.port);
  // The whole port text must be digits, within 1-65535.
  if (error != std::errc() || end != port.data() + port.size() || node.port <= 0 || node.port > 65535) {
    return std::nullopt;
  }
  return node;  // an empty host: the one that answered
}

}  // namespace rurizuvod

// One connection to a Redis server (through hiredis): opening it over TCP or
// a unix socket with a time limit, and commands sent as binary-safe argument
// lists, one at a time or several in one round trip.
//
// Contract: connecting ends within the connection's time limit, and so does
// each call (one command, or one pipeline) as a whole: sending it and reading
// every byte of its replies, however slowly the server drips them. A reply
// larger than any answer this program asks for is refused from its header
// (redis_reply_guard.h), before it is stored. A connection that met a transport
// failure (a time limit passed, the server went away, a reply that could not
// be read) is broken for good: every later command fails at once, and the
// caller makes a new one. A reply the server gave as an error (`-ERR ...`)
// is not a transport failure: the connection stays usable. Failure texts
// never hold the password.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/stores/redis_reply_guard.h"

struct redisContext;
struct redisReply;

namespace rurizuvod {

// Where a server listens, and how to sign in.
struct RedisEndpoint {
  std::string host;  // a name or address, for TCP (empty for a unix socket)
  int port = 6379;
  std::string socketPath;  // for a unix socket (empty for TCP)
  std::string user;        // empty: the default user
  std::string password;    // empty: no AUTH
  int32_t database = 0;    // SELECTed when not 0
  int32_t timeoutMs = 1000;
  // The role the server must hold, checked with ROLE in the sign-in round
  // trip (a replica also with its link to the master up).
  enum class Role { kAny, kMaster, kReplica } role = Role::kAny;
  bool readOnlyInCluster = false;  // sends READONLY (a cluster replica then serves reads)
};

struct RedisReplyFree {
  void operator()(redisReply* reply) const;
};
struct RedisContextFree {
  void operator()(redisContext* context) const;
};

// A reply, owned: freed with the object. Empty after a transport failure.
using RedisReply = std::unique_ptr<redisReply, RedisReplyFree>;

// A read-only look into a reply or one of its elements.
class RedisValue {
 public:
  explicit RedisValue(const redisReply* reply) : reply_(reply) {}

  bool IsError() const;
  bool IsNil() const;
  bool IsInteger() const;
  bool IsText() const;  // a bulk string or a status
  bool IsArray() const;
  long long Integer() const;
  std::string_view Text() const;  // the text of a string, status or error; empty otherwise
  std::size_t Size() const;       // the elements of an array; 0 otherwise
  RedisValue operator[](std::size_t index) const;

 private:
  const redisReply* reply_;
};

// Whether a ROLE reply shows the role wanted; false with *failure when not.
bool HoldsRole(const RedisValue& role, RedisEndpoint::Role wanted, std::string* failure);

class RedisConnection {
 public:
  // Connects; signing in (AUTH), selecting the database, READONLY and the
  // role check go with the first call, in its round trip, and a refusal of
  // any of them breaks the connection with failure() saying why. Gives
  // none, with *failure saying why, when the connection failed.
  static std::unique_ptr<RedisConnection> Open(const RedisEndpoint& endpoint, std::string* failure);

  // Takes over an opened context (Open makes them).
  RedisConnection(std::unique_ptr<redisContext, RedisContextFree> context, int32_t timeoutMs)
      : context_(std::move(context)), timeoutMs_(timeoutMs) {}
  ~RedisConnection() = default;
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;

  // Sends one command and reads its reply. An empty reply means a transport
  // failure (see failure()).
  RedisReply Command(std::span<const std::string_view> arguments);

  // Sends every command at once, then reads their replies in order (one
  // round trip). Empty when a transport failure stopped it.
  std::vector<RedisReply> Pipeline(std::span<const std::vector<std::string_view>> commands);

  bool broken() const;
  // Why the connection broke (empty while it works).
  const std::string& failure() const { return failure_; }

 private:
  bool Append(std::span<const std::string_view> arguments);
  // Sends the sign-in steps still due and the commands in one round trip;
  // the commands' replies, or none after a failure.
  std::vector<RedisReply> Exchange(std::span<const std::vector<std::string_view>> commands);
  bool SetupHeld(std::span<const RedisReply> replies);
  // Sends what was appended, then reads one reply, both by the deadline
  // (MonotonicMillis).
  bool Flush(long deadline);
  RedisReply Read(long deadline);
  // How long until the deadline, or 0 (the failure noted) when it passed.
  int Remaining(long deadline);
  void NoteFailure();
  void Fail(std::string why);

  std::unique_ptr<redisContext, RedisContextFree> context_;
  int32_t timeoutMs_;
  RedisReplyGuard guard_;
  std::vector<std::vector<std::string>> setup_;  // sign-in steps not yet sent
  RedisEndpoint::Role role_ = RedisEndpoint::Role::kAny;
  std::string failure_;
};

}  // namespace rurizuvod

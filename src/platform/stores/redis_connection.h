// One connection to a Redis server (through hiredis): opening it over TCP or
// a unix socket with a time limit, and commands sent as binary-safe argument
// lists, one at a time or several in one round trip.
//
// Contract: every wait on the server (connecting, sending, reading a reply)
// ends within the connection's time limit. A connection that met a transport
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

class RedisConnection {
 public:
  // Connects, signs in (AUTH) and selects the database. Gives none, with
  // *failure saying why, when any step failed.
  static std::unique_ptr<RedisConnection> Open(const RedisEndpoint& endpoint, std::string* failure);

  // Takes over an opened context (Open makes them).
  explicit RedisConnection(std::unique_ptr<redisContext, RedisContextFree> context)
      : context_(std::move(context)) {}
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
  RedisReply Read();
  void NoteFailure();

  std::unique_ptr<redisContext, RedisContextFree> context_;
  std::string failure_;
};

}  // namespace rurizuvod

// A hiredis connection with time limits, sign-in and binary-safe commands.
#include "platform/stores/redis_connection.h"

#include <hiredis/hiredis.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process/broken_pipe_guard.h"
#include "platform/process/clock.h"

namespace rurizuvod {
namespace {

constexpr const char* kTooSlow = "the server did not answer in time";
// Bytes taken from the socket at a time.
constexpr std::size_t kReadChunk = 16384;

// Splits milliseconds into a timeval: 1500 gives tv_sec 1 and tv_usec 500000.
timeval TimeLimit(int32_t milliseconds) {
  timeval limit{};
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
  return limit;
}

// hiredis says "Resource temporarily unavailable" when a read waited out
// its limit: say what that means here.
std::string TransportFailure(const redisContext* context) {
  if (context == nullptr) return "out of memory for the connection";
  // A socket time limit that ran out shows up as an I/O error with errno EAGAIN or EWOULDBLOCK, so
  // errno must still hold the value from the failed hiredis call.
  if (context->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return kTooSlow;
  }
  if (context->err == REDIS_ERR_EOF) return "the server closed the connection";
  // Falls back to a generic text when hiredis left errstr empty.
  return context->errstr[0] != '\0' ? std::string(context->errstr) : std::string("connection failed");
}

}  // namespace

// ROLE answers ["master", ...] or ["slave", host, port, link state, ...].
bool HoldsRole(const RedisValue& role, RedisEndpoint::Role wanted, std::string* failure) {
  // A reply that is not an array reads role[0] as empty text, so it fails both the master and the
  // replica check; kAny accepts anything.
  const std::string_view held = role[0].Text();
  if (wanted == RedisEndpoint::Role::kMaster && held != "master") {
    *failure = "the server is no longer the master (its role: " + std::string(held) + ")";
    return false;
  }
  // For a replica, element 3 is the link state; an element past the end reads as empty, so a short
  // reply also fails.
  if (wanted == RedisEndpoint::Role::kReplica && (held != "slave" || role[3].Text() != "connected")) {
    *failure = "the server is not a replica in touch with its master";
    return false;
  }
  return true;
}

void RedisReplyFree::operator()(redisReply* reply) const { freeReplyObject(reply); }

void RedisContextFree::operator()(redisContext* context) const { redisFree(context); }

bool RedisValue::IsError() const { return reply_ != nullptr && reply_->type == REDIS_REPLY_ERROR; }
// A missing reply (a null pointer) counts as nil, so elements past the end of an array read as
// nil.
bool RedisValue::IsNil() const { return reply_ == nullptr || reply_->type == REDIS_REPLY_NIL; }
bool RedisValue::IsInteger() const { return reply_ != nullptr && reply_->type == REDIS_REPLY_INTEGER; }
bool RedisValue::IsText() const {
  return reply_ != nullptr && (reply_->type == REDIS_REPLY_STRING || reply_->type == REDIS_REPLY_STATUS);
}
bool RedisValue::IsArray() const { return reply_ != nullptr && reply_->type == REDIS_REPLY_ARRAY; }
long long RedisValue::Integer() const { return IsInteger() ? reply_->integer : 0; }

std::string_view RedisValue::Text() const {
  if (reply_ == nullptr || reply_->str == nullptr) return {};
  // Integers, arrays and nils give empty text even when hiredis filled str.
  if (!IsText() && !IsError()) return {};
  return std::string_view(reply_->str, reply_->len);
}

std::size_t RedisValue::Size() const { return IsArray() ? reply_->elements : 0; }

RedisValue RedisValue::operator[](std::size_t index) const {
  // An index past the end, or any index into a non-array, gives a value backed by null: nil, empty
  // text, Size 0.
  return RedisValue(index < Size() ? reply_->element[index] : nullptr);
}

std::unique_ptr<RedisConnection> RedisConnection::Open(const RedisEndpoint& endpoint, std::string* failure) {
  const timeval limit = TimeLimit(endpoint.timeoutMs);
  std::unique_ptr<redisContext, RedisContextFree> context(
      endpoint.socketPath.empty() ? redisConnectWithTimeout(endpoint.host.c_str(), endpoint.port, limit)
                                  : redisConnectUnixWithTimeout(endpoint.socketPath.c_str(), limit));
  redisContext* raw = context.get();
  // The connection owns the context from here on, so every early return below frees it.
  auto connection = std::make_unique<RedisConnection>(std::move(context), endpoint.timeoutMs);
  // raw is null only when hiredis could not allocate the context; TransportFailure reports that
  // case.
  if (raw == nullptr || raw->err != 0) {
    *failure = "cannot connect: " + TransportFailure(raw);
    return nullptr;
  }
  // Sets the socket's limit for the whole connection; Flush narrows it before each write to what
  // is left of the call.
  if (redisSetTimeout(raw, limit) != REDIS_OK) {
    *failure = "cannot set the time limit: " + TransportFailure(raw);
    return nullptr;
  }
  // Sign-in, database choice and role check go with the first call, in its
  // round trip.
  if (!endpoint.password.empty()) {
    // Without a user, AUTH takes only the password; with a user, AUTH takes both.
    if (endpoint.user.empty()) {
      connection->setup_.push_back({"AUTH", endpoint.password});
    } else {
      connection->setup_.push_back({"AUTH", endpoint.user, endpoint.password});
    }
  }
  if (endpoint.database != 0) connection->setup_.push_back({"SELECT", std::to_string(endpoint.database)});
  if (endpoint.readOnlyInCluster) connection->setup_.push_back({"READONLY"});
  // ROLE goes last; SetupHeld checks its reply against role_.
  if (endpoint.role != RedisEndpoint::Role::kAny) connection->setup_.push_back({"ROLE"});
  connection->role_ = endpoint.role;
  return connection;
}

// replies holds the setup_ replies first, in the order they were queued. A refused step calls
// Fail, so a server error here breaks the connection, unlike an error reply to an ordinary
// command.
bool RedisConnection::SetupHeld(std::span<const RedisReply> replies) {
  for (std::size_t i = 0; i < setup_.size(); ++i) {
    const RedisValue reply(replies[i].get());
    const std::string& verb = setup_[i][0];
    std::string failure;
    if (reply.IsError()) {
      // READONLY means nothing where there is no cluster.
      if (verb == "READONLY" && reply.Text().find("cluster support disabled") != std::string_view::npos)
        continue;
      if (verb == "SELECT" && reply.Text().find("cluster mode") != std::string_view::npos) {
        failure = "a Redis Cluster has no database numbers: leave /DB and db= out of the address";
      } else {
        // The server's words for a refused AUTH or SELECT hold no password.
        failure = verb + " refused: " + std::string(reply.Text());
      }
    } else if (verb == "ROLE") {
      // Only reached when ROLE did not answer with an error.
      HoldsRole(reply, role_, &failure);
    }
    if (!failure.empty()) {
      Fail(failure);
      return false;
    }
  }
  return true;
}

std::vector<RedisReply> RedisConnection::Exchange(std::span<const std::vector<std::string_view>> commands) {
  std::vector<RedisReply> replies;
  // A broken connection sends nothing and gives no replies.
  if (broken()) return replies;
  for (const std::vector<std::string>& step : setup_) {
    const std::vector<std::string_view> arguments(step.begin(), step.end());
    if (!Append(arguments)) return replies;
  }
  for (const std::vector<std::string_view>& command : commands) {
    if (!Append(command)) return replies;
  }
  // One deadline covers the write and every reply of the call, however many there are.
  const long deadline = MonotonicMillis() + timeoutMs_;
  // One fresh budget is shared by the setup replies and the command replies together.
  guard_.Begin();
  if (!Flush(deadline)) return replies;
  // With AUTH and SELECT still due and 3 commands, total is 5.
  const std::size_t total = setup_.size() + commands.size();
  replies.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    RedisReply reply = Read(deadline);
    if (!reply) {
      // A partial set of replies is never handed back.
      replies.clear();
      return replies;
    }
    replies.push_back(std::move(reply));
  }
  if (!SetupHeld(replies)) {
    replies.clear();
    return replies;
  }
  // Drops the setup replies: in the example above, the first 2 of 5, leaving 3.
  replies.erase(replies.begin(), replies.begin() + static_cast<std::ptrdiff_t>(setup_.size()));
  // Cleared only after every step held, so sign-in happens once per connection.
  setup_.clear();
  return replies;
}

bool RedisConnection::broken() const { return !failure_.empty(); }

void RedisConnection::NoteFailure() {
  if (failure_.empty()) failure_ = TransportFailure(context_.get());
  if (failure_.empty()) failure_ = "connection failed";
}

// Lengths go in with the pointers, so arguments may hold NUL bytes and need no terminator.
bool RedisConnection::Append(std::span<const std::string_view> arguments) {
  std::vector<const char*> texts;
  std::vector<std::size_t> lengths;
  texts.reserve(arguments.size());
  lengths.reserve(arguments.size());
  for (std::string_view argument : arguments) {
    texts.push_back(argument.data());
    lengths.push_back(argument.size());
  }
  if (redisAppendCommandArgv(context_.get(), static_cast<int>(texts.size()), texts.data(), lengths.data()) !=
      REDIS_OK) {
    NoteFailure();
    return false;
  }
  return true;
}

void RedisConnection::Fail(std::string why) {
  // Keeps the first failure, which is the cause; later ones are its effects.
  if (failure_.empty()) failure_ = std::move(why);
}

int RedisConnection::Remaining(long deadline) {
  const long left = deadline - MonotonicMillis();
  if (left <= 0) {
    Fail(kTooSlow);
    return 0;
  }
  return static_cast<int>(left);
}

bool RedisConnection::Flush(long deadline) {
  redisContext* context = context_.get();
  // A server gone away fails the write, never the process.
  const BrokenPipeGuard noSignal;
  int done = 0;
  // redisBufferWrite may write only part of the buffer; done turns nonzero once the buffer is
  // empty.
  while (done == 0) {
    const int left = Remaining(deadline);
    if (left == 0) return false;
    // Each write waits at most what is left of the call.
    if (redisSetTimeout(context, TimeLimit(left)) != REDIS_OK ||
        redisBufferWrite(context, &done) != REDIS_OK) {
      NoteFailure();
      return false;
    }
  }
  return true;
}

// Reads the socket itself instead of letting hiredis read, so every byte passes the guard first
// and the poll waits are bounded by the deadline.
RedisReply RedisConnection::Read(long deadline) {
  redisContext* context = context_.get();
  char chunk[kReadChunk];
  for (;;) {
    void* reply = nullptr;
    // Replies already buffered from an earlier chunk come out first: one chunk may carry several
    // pipelined replies.
    if (redisGetReplyFromReader(context, &reply) != REDIS_OK) {
      NoteFailure();
      return RedisReply();
    }
    if (reply != nullptr) return RedisReply(static_cast<redisReply*>(reply));
    const int left = Remaining(deadline);
    if (left == 0) return RedisReply();
    pollfd watched{context->fd, POLLIN, 0};
    // Waits only what is left of the deadline.
    const int ready = poll(&watched, 1, left);
    if (ready < 0 && errno != EINTR) {
      Fail(std::string("cannot wait for the server: ") + std::strerror(errno));
      return RedisReply();
    }
    // A wait that timed out or was interrupted loops back, and Remaining fails the call once the
    // deadline has passed.
    if (ready <= 0) continue;  // the deadline is checked again above
    const ssize_t got = read(context->fd, chunk, sizeof chunk);
    if (got == 0) {
      Fail("the server closed the connection");
      return RedisReply();
    }
    if (got < 0) {
      // Interrupted or spurious wakeups retry, still bounded by the deadline.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      Fail(std::string("cannot read from the server: ") + std::strerror(errno));
      return RedisReply();
    }
    std::string why;
    // The guard sees the bytes before the parser, so an oversized header is refused before hiredis
    // allocates for it.
    if (!guard_.Accept(std::string_view(chunk, static_cast<std::size_t>(got)), &why)) {
      Fail(why);
      return RedisReply();
    }
    if (redisReaderFeed(context->reader, chunk, static_cast<std::size_t>(got)) != REDIS_OK) {
      Fail("out of memory for the server's reply");
      return RedisReply();
    }
  }
}

RedisReply RedisConnection::Command(std::span<const std::string_view> arguments) {
  const std::vector<std::vector<std::string_view>> one = {
      std::vector<std::string_view>(arguments.begin(), arguments.end())};
  std::vector<RedisReply> replies = Exchange(one);
  // An empty vector (a transport failure) becomes an empty reply.
  return replies.empty() ? RedisReply() : std::move(replies.front());
}

std::vector<RedisReply> RedisConnection::Pipeline(std::span<const std::vector<std::string_view>> commands) {
  return Exchange(commands);
}

}  // namespace rurizuvod

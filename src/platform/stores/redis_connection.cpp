// A hiredis connection with time limits, sign-in and binary-safe commands.
#include "platform/stores/redis_connection.h"

#include <hiredis/hiredis.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "platform/process/broken_pipe_guard.h"

namespace rurizuvod {
namespace {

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
  if (context->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return "the server did not answer in time";
  }
  if (context->err == REDIS_ERR_EOF) return "the server closed the connection";
  return context->errstr[0] != '\0' ? std::string(context->errstr) : std::string("connection failed");
}

}  // namespace

void RedisReplyFree::operator()(redisReply* reply) const { freeReplyObject(reply); }

void RedisContextFree::operator()(redisContext* context) const { redisFree(context); }

bool RedisValue::IsError() const { return reply_ != nullptr && reply_->type == REDIS_REPLY_ERROR; }
bool RedisValue::IsNil() const { return reply_ == nullptr || reply_->type == REDIS_REPLY_NIL; }
bool RedisValue::IsInteger() const { return reply_ != nullptr && reply_->type == REDIS_REPLY_INTEGER; }
bool RedisValue::IsText() const {
  return reply_ != nullptr && (reply_->type == REDIS_REPLY_STRING || reply_->type == REDIS_REPLY_STATUS);
}
bool RedisValue::IsArray() const { return reply_ != nullptr && reply_->type == REDIS_REPLY_ARRAY; }
long long RedisValue::Integer() const { return IsInteger() ? reply_->integer : 0; }

std::string_view RedisValue::Text() const {
  if (reply_ == nullptr || reply_->str == nullptr) return {};
  if (!IsText() && !IsError()) return {};
  return std::string_view(reply_->str, reply_->len);
}

std::size_t RedisValue::Size() const { return IsArray() ? reply_->elements : 0; }

RedisValue RedisValue::operator[](std::size_t index) const {
  return RedisValue(index < Size() ? reply_->element[index] : nullptr);
}

std::unique_ptr<RedisConnection> RedisConnection::Open(const RedisEndpoint& endpoint, std::string* failure) {
  const timeval limit = TimeLimit(endpoint.timeoutMs);
  std::unique_ptr<redisContext, RedisContextFree> context(
      endpoint.socketPath.empty() ? redisConnectWithTimeout(endpoint.host.c_str(), endpoint.port, limit)
                                  : redisConnectUnixWithTimeout(endpoint.socketPath.c_str(), limit));
  redisContext* raw = context.get();
  auto connection = std::make_unique<RedisConnection>(std::move(context));
  if (raw == nullptr || raw->err != 0) {
    *failure = "cannot connect: " + TransportFailure(raw);
    return nullptr;
  }
  if (redisSetTimeout(raw, limit) != REDIS_OK) {
    *failure = "cannot set the time limit: " + TransportFailure(raw);
    return nullptr;
  }
  // Sign-in and database choice in one round trip.
  std::vector<std::vector<std::string_view>> setup;
  if (!endpoint.password.empty()) {
    if (endpoint.user.empty()) {
      setup.push_back({"AUTH", endpoint.password});
    } else {
      setup.push_back({"AUTH", endpoint.user, endpoint.password});
    }
  }
  const std::string database = std::to_string(endpoint.database);
  if (endpoint.database != 0) setup.push_back({"SELECT", database});
  if (setup.empty()) return connection;
  const std::vector<RedisReply> replies = connection->Pipeline(setup);
  if (replies.size() != setup.size()) {
    *failure = "cannot sign in: " + connection->failure();
    return nullptr;
  }
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const RedisValue reply(replies[i].get());
    if (reply.IsError()) {
      // The server's words for a refused AUTH or SELECT hold no password.
      *failure = std::string(setup[i][0]) + " refused: " + std::string(reply.Text());
      return nullptr;
    }
  }
  return connection;
}

bool RedisConnection::broken() const { return !failure_.empty(); }

void RedisConnection::NoteFailure() {
  if (failure_.empty()) failure_ = TransportFailure(context_.get());
  if (failure_.empty()) failure_ = "connection failed";
}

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

RedisReply RedisConnection::Read() {
  void* reply = nullptr;
  // The pending commands are written here: a server gone away fails the
  // write, never the process.
  const BrokenPipeGuard noSignal;
  if (redisGetReply(context_.get(), &reply) != REDIS_OK || reply == nullptr) {
    NoteFailure();
    return RedisReply();
  }
  return RedisReply(static_cast<redisReply*>(reply));
}

RedisReply RedisConnection::Command(std::span<const std::string_view> arguments) {
  if (broken() || !Append(arguments)) return RedisReply();
  return Read();
}

std::vector<RedisReply> RedisConnection::Pipeline(std::span<const std::vector<std::string_view>> commands) {
  std::vector<RedisReply> replies;
  if (broken()) return replies;
  for (const std::vector<std::string_view>& command : commands) {
    if (!Append(command)) return replies;
  }
  replies.reserve(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    RedisReply reply = Read();
    if (!reply) {
      replies.clear();
      return replies;
    }
    replies.push_back(std::move(reply));
  }
  return replies;
}

}  // namespace rurizuvod

// A Redis connection against servers that misbehave (a reply dripped one
// byte at a time, lengths no answer has, bytes that are no reply) and a real
// one (large replies and pipelines read whole through the same checks).
#include "platform/stores/redis_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hostile_redis_server.h"
#include "support/redis_test_server.h"

namespace rurizuvod {
namespace {

struct HostileCase {
  const char* name;
  // Bytes the hostile server sends first; drip holds what follows them, dripped slowly, and is
  // empty for a server that then goes quiet.
  const char* head;
  const char* drip;
  // The exact text failure() must report once the call has failed.
  const char* failure;
};

class RedisConnectionHostileTest : public ::testing::TestWithParam<HostileCase> {};

const char* const kTooSlow = "the server did not answer in time";
const char* const kTooLarge = "the server's reply is larger than any answer this program asks for";

// Command and Pipeline each have to fail inside the call, mark the connection broken and leave the
// case's text in failure().
TEST_P(RedisConnectionHostileTest, FailsWithinTheCallAndBreaksTheConnection) {
  const HostileCase& c = GetParam();
  testing::HostileRedisServer server(c.head, c.drip);
  RedisEndpoint endpoint;
  endpoint.host = "127.0.0.1";
  endpoint.port = std::stoi(server.Path().substr(server.Path().rfind(':') + 1));
  // Every slow case must have failed once these 300 ms have passed.
  endpoint.timeoutMs = 300;
  std::string failure;
  std::unique_ptr<RedisConnection> connection = RedisConnection::Open(endpoint, &failure);
  ASSERT_TRUE(connection) << failure;

  // A single command and a pipeline alike: the whole answer by the deadline.
  const std::vector<std::string_view> ping = {"PING"};
  EXPECT_FALSE(connection->Command(ping));
  EXPECT_EQ(connection->failure(), c.failure);
  EXPECT_TRUE(connection->broken());
  EXPECT_FALSE(connection->Command(ping)) << "a broken connection is not read again";

  // A second connection is needed because the first is broken and is not read again.
  std::unique_ptr<RedisConnection> second = RedisConnection::Open(endpoint, &failure);
  ASSERT_TRUE(second) << failure;
  const std::vector<std::vector<std::string_view>> both = {{"PING"}, {"PING"}};
  EXPECT_TRUE(second->Pipeline(both).empty());
  EXPECT_EQ(second->failure(), c.failure);
}

// The 23-digit length is past the largest 64-bit integer, so it is malformed rather than too
// large, while 999999999999 parses and is then refused by size; the nested case announces
// 3,000,000 elements across two inner arrays before sending any.
INSTANTIATE_TEST_SUITE_P(
    Servers, RedisConnectionHostileTest,
    ::testing::Values(
        HostileCase{"EndlessStatusLine", "+", "a", kTooSlow},
        HostileCase{"BulkDrippedPastTheDeadline", "$1000\r\n", "x", kTooSlow},
        HostileCase{"SilentAfterPartOfAReply", "*2\r\n:1\r\n", "", kTooSlow},
        HostileCase{"HugeBulkLength", "$999999999999\r\n", "x", kTooLarge},
        HostileCase{"LengthBeyondAnyNumber", "$99999999999999999999999\r\n", "",
                    "the server sent a malformed reply"},
        HostileCase{"HugeArray", "*100000000\r\n", "", kTooLarge},
        HostileCase{"NestedArraysPastTheBudget", "*2\r\n*1500000\r\n*1500000\r\n", "", kTooLarge},
        HostileCase{"NotAReply", "HTTP/1.1 200 OK\r\n", "", "the server sent something that is not a reply"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(RedisConnectionTest, LargeRepliesAndLongPipelinesArriveWhole) {
  testing::RedisTestServer server;
  RURIZUVOD_START_REDIS(server);
  RedisEndpoint endpoint;
  endpoint.socketPath = server.socket();
  std::string failure;
  std::unique_ptr<RedisConnection> connection = RedisConnection::Open(endpoint, &failure);
  ASSERT_TRUE(connection) << failure;

  // 8 << 20 is 8,388,608 bytes, an 8 MiB value.
  const std::string value(8 << 20, 'v');
  const std::vector<std::string_view> set = {"SET", "big", value};
  ASSERT_TRUE(connection->Command(set));
  const std::vector<std::string_view> get = {"GET", "big"};
  const RedisReply reply = connection->Command(get);
  ASSERT_TRUE(reply) << connection->failure();
  EXPECT_EQ(RedisValue(reply.get()).Text(), value);

  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("k" + std::to_string(i));
  std::vector<std::vector<std::string_view>> commands;
  // Each of the 5,000 keys is new, so INCRBY by 7 answers 7; "big" is added last, making 5,001
  // commands.
  for (const std::string& key : keys) commands.push_back({"INCRBY", key, "7"});
  commands.push_back({"INCRBY", "big", "1"});
  const std::vector<RedisReply> replies = connection->Pipeline(commands);
  ASSERT_EQ(replies.size(), commands.size()) << connection->failure();
  EXPECT_EQ(RedisValue(replies[4999].get()).Integer(), 7);
  // A run of 'v' is not an integer, so Redis answers INCRBY on it with an error reply.
  EXPECT_TRUE(RedisValue(replies.back().get()).IsError()) << "a text is not incremented";
  EXPECT_FALSE(connection->broken()) << "an error reply leaves the connection usable";
}

}  // namespace
}  // namespace rurizuvod

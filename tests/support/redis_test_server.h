// A private redis-server for one test: its own folder, a unix socket in it
// and a free loopback TCP port, the append-only file on, started by the test,
// waited for with PING and stopped by its pid.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stores/redis_connection.h"
#include "support/test_support.h"

namespace rurizuvod::testing {

class RedisTestServer {
 public:
  // Extra server arguments ("--requirepass", "x", ...) come after the
  // standard ones.
  explicit RedisTestServer(std::vector<std::string> extra = {});
  ~RedisTestServer();
  RedisTestServer(const RedisTestServer&) = delete;
  RedisTestServer& operator=(const RedisTestServer&) = delete;

  // Whether redis-server is installed (scripts/install-deps installs it).
  static bool Installed();
  // A Sentinel watching the master at 127.0.0.1:masterPort as `name` (a
  // quorum of 2, a master taken as down after 1 s), signing in with
  // `password` when not empty. Start() starts it.
  static std::unique_ptr<RedisTestServer> Sentinel(int masterPort, const std::string& name,
                                                   const std::string& password = "");

  // Starts it (again, on the same folder, port and socket: a restart reads
  // its append-only file); false when it did not answer PING in time.
  bool Start();
  void Stop();    // SIGTERM, then waits
  void Kill();    // SIGKILL, then waits
  void Pause();   // SIGSTOP: it keeps its sockets, answers nothing
  void Resume();  // SIGCONT

  int port() const { return port_; }
  const std::string& socket() const { return socket_; }
  const std::string& folder() const { return dir_.path(); }
  pid_t pid() const { return pid_; }
  std::string TcpPath(std::string_view query = "") const;   // redis://127.0.0.1:PORT...
  std::string UnixPath(std::string_view query = "") const;  // redis+unix://SOCKET...

  // A command on a fresh connection (for checks); an empty reply on failure.
  RedisReply Command(const std::vector<std::string>& arguments, const std::string& password = "") const;
  // The "field:value" of an INFO section ("" when absent).
  std::string Info(const std::string& section, const std::string& field,
                   const std::string& password = "") const;
  // Every key, by SCAN.
  std::vector<std::string> Keys() const;

 private:
  bool StartSentinel();
  bool Launch(std::vector<std::string>& args, bool overTcp);

  TempDir dir_;
  std::vector<std::string> extra_;
  int port_ = 0;
  std::string socket_;
  pid_t pid_ = -1;
  std::string sentinelConfig_;  // a Sentinel's first configuration, when one
};

// Three masters and three replicas in one Redis Cluster, on loopback.
class RedisTestCluster {
 public:
  RedisTestCluster();
  // Starts the six servers, joins them and waits until every node says the
  // cluster is ok; false when they did not.
  bool Start();
  RedisTestServer& node(std::size_t i) { return *nodes_[i]; }
  std::size_t size() const { return nodes_.size(); }
  // The node that serves `key`'s slot as master, and one of its replicas.
  RedisTestServer* MasterOf(const std::string& key);
  RedisTestServer* ReplicaOf(const std::string& key);

 private:
  std::vector<std::unique_ptr<RedisTestServer>> nodes_;
};

// Polls `ready` until it holds, for up to `seconds`.
bool WaitUntil(const std::function<bool()>& ready, int seconds = 60);

// Every token of the Redis dictionary at `path` with its counts, and the
// totals, as "token -> {spam, ham}" (read through the Redis store).
struct DictionaryDump {
  int32_t spamMessages = 0;
  int32_t hamMessages = 0;
  std::map<std::string, std::pair<int32_t, int32_t>> tokens;
  bool operator==(const DictionaryDump&) const = default;
};
DictionaryDump DumpRedisDictionary(const std::string& path);
// The same from a text dictionary file.
DictionaryDump DumpTextDictionary(const std::string& file);

// Starts a server in a test body, or skips the test when redis-server is not
// installed.
#define RURIZUVOD_START_REDIS(server)                                                     \
  do {                                                                                    \
    if (!::rurizuvod::testing::RedisTestServer::Installed())                              \
      GTEST_SKIP() << "redis-server is not installed (scripts/install-deps installs it)"; \
    ASSERT_TRUE((server).Start()) << "redis-server did not answer PING";                  \
  } while (0)

}  // namespace rurizuvod::testing

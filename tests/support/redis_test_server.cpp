// The private redis-server of a test.
#include "support/redis_test_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <utility>

#include "persistence/dictionary_store.h"

namespace rurizuvod::testing {
namespace {

// The single path used both to check installation and to exec every server and Sentinel; the
// cluster's redis-cli is run by its own fixed path.
constexpr const char* kServer = "/usr/bin/redis-server";

// A loopback port nobody listens on now, held bound by *fd until the
// caller closes it.
int HeldPort(int* fd) {
  *fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so sin_port is 0 and bind lets the kernel choose an unused loopback port;
  // getsockname then writes that choice back into this same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(*fd, reinterpret_cast<sockaddr*>(&address), &length);
  // The kernel reports the port in network byte order, so it is converted before being returned.
  return ntohs(address.sin_port);
}

// A loopback port nobody listens on now.
int FreePort() {
  int fd = -1;
  // The socket is closed right after, so the port is free again for redis-server to bind later, in
  // Start.
  const int port = HeldPort(&fd);
  ::close(fd);
  return port;
}

}  // namespace

// Members are initialised in declaration order, and dir_ comes first, so the folder exists before
// socket_ is built from it. The port is chosen once here and reused on every restart.
RedisTestServer::RedisTestServer(std::vector<std::string> extra)
    : extra_(std::move(extra)), port_(FreePort()), socket_(dir_.File("redis.sock")) {}

// Stop does nothing once pid_ is -1, so destroying a server that was never started, or was already
// stopped, is harmless.
RedisTestServer::~RedisTestServer() { Stop(); }

bool RedisTestServer::Installed() { return ::access(kServer, X_OK) == 0; }

std::unique_ptr<RedisTestServer> RedisTestServer::Sentinel(int masterPort, const std::string& name,
                                                           const std::string& password) {
  auto sentinel = std::make_unique<RedisTestServer>();
  sentinel->sentinelConfig_ = "sentinel monitor " + name + " 127.0.0.1 " + std::to_string(masterPort) +
                              " 2\nsentinel down-after-milliseconds " + name +
                              " 1000\nsentinel failover-timeout " + name + " 4000\n";
  if (!password.empty()) sentinel->sentinelConfig_ += "sentinel auth-pass " + name + " " + password + "\n";
  return sentinel;
}

// INFO answers with "field:value\r\n" lines. Searching for "\n" + field + ":" matches only at the
// start of a line. For "\r\nrole:master\r\n" and the field "role", start lands on the 'm', and the
// text up to the next '\r' is "master".
std::string RedisTestServer::Info(const std::string& section, const std::string& field,
                                  const std::string& password) const {
  const RedisReply reply = Command({"INFO", section}, password);
  const std::string text(RedisValue(reply.get()).Text());
  const std::size_t at = text.find("\n" + field + ":");
  if (at == std::string::npos) return "";
  // The + 2 skips the leading newline and the colon.
  const std::size_t start = at + field.size() + 2;
  return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// "--save" with an empty value turns off snapshots, and the append-only file with fsync "always"
// puts each write on disk before the reply, so a restart after Kill still finds it. extra_ goes
// last, so an option repeated there, such as the cluster's "--appendfsync", takes the later value.
bool RedisTestServer::Start() {
  if (!sentinelConfig_.empty()) return StartSentinel();
  const std::pair<const char*, std::string> options[] = {
      {"--port", std::to_string(port_)},
      {"--bind", "127.0.0.1"},
      {"--unixsocket", socket_},
      {"--unixsocketperm", "700"},
      {"--dir", dir_.path()},
      {"--save", ""},
      {"--appendonly", "yes"},
      {"--appendfsync", "always"},
      {"--daemonize", "no"},
      {"--logfile", dir_.File("redis.log")},
  };
  std::vector<std::string> args = {kServer};
  for (const auto& [name, value] : options) {
    args.push_back(name);
    args.push_back(value);
  }
  args.insert(args.end(), extra_.begin(), extra_.end());
  return Launch(args, false);
}

// For redis-server to run as a Sentinel, the configuration file must be the first argument. A
// Sentinel has no unix socket here, so Launch waits for it over TCP.
bool RedisTestServer::StartSentinel() {
  const std::string config = dir_.File("sentinel.conf");
  // Sentinel rewrites its file as it learns: written once, kept on restart.
  if (::access(config.c_str(), F_OK) != 0) WriteFile(config, sentinelConfig_);
  std::vector<std::string> args = {
      kServer,     config,  "--sentinel", "--port",    std::to_string(port_),  "--bind",
      "127.0.0.1", "--dir", dir_.path(),  "--logfile", dir_.File("redis.log"), "--daemonize",
      "no"};
  args.insert(args.end(), extra_.begin(), extra_.end());
  return Launch(args, true);
}

// argv points into the strings of args, which is why args is taken by non-const reference and must
// outlive execv. If exec fails, the child exits with 127 and the parent just runs out of attempts.
bool RedisTestServer::Launch(std::vector<std::string>& args, bool overTcp) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // pid_ is set before the wait, so Stop or Kill can still reap the child even when Start returns
  // false.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execv(kServer, argv.data());
    ::_exit(127);
  }
  RedisEndpoint endpoint;
  if (overTcp) {
    endpoint.host = "127.0.0.1";
    endpoint.port = port_;
  } else {
    endpoint.socketPath = socket_;
  }
  endpoint.timeoutMs = 1000;
  // Between failed attempts there are 200 sleeps of 25 ms, so a server gets at least 5 s to
  // answer. Each connect can add up to its 1000 ms timeout.
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::string failure;
    if (std::unique_ptr<RedisConnection> connection = RedisConnection::Open(endpoint, &failure)) {
      const std::vector<std::string_view> ping = {"PING"};
      const RedisReply reply = connection->Command(ping);
      // PONG, or the refusal of a server that wants a password: it answers.
      // A server still reading its append-only file answers LOADING and
      // serves nothing else yet.
      if (reply &&
          !(RedisValue(reply.get()).IsError() && RedisValue(reply.get()).Text().starts_with("LOADING")))
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// SIGCONT comes first: a SIGTERM sent to a server stopped by Pause stays pending, and waitpid
// would block. Setting pid_ to -1 turns later Stop, Kill and the destructor into no-ops and lets
// Start launch again.
void RedisTestServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGCONT);
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// SIGKILL acts even on a stopped process, so no SIGCONT is needed. The server gets no chance to
// shut down, which leaves only what the append-only file already holds.
void RedisTestServer::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void RedisTestServer::Pause() { ::kill(pid_, SIGSTOP); }

void RedisTestServer::Resume() { ::kill(pid_, SIGCONT); }

std::string RedisTestServer::TcpPath(std::string_view query) const {
  return "redis://127.0.0.1:" + std::to_string(port_) + std::string(query);
}

std::string RedisTestServer::UnixPath(std::string_view query) const {
  return "redis+unix://" + socket_ + std::string(query);
}

// Each call opens and drops its own connection, with the timeout set here. On a failed connect the
// failure text is discarded and a null reply is returned.
RedisReply RedisTestServer::Command(const std::vector<std::string>& arguments,
                                    const std::string& password) const {
  RedisEndpoint endpoint;
  if (sentinelConfig_.empty()) {
    endpoint.socketPath = socket_;
  } else {
    endpoint.host = "127.0.0.1";  // a Sentinel has no unix socket here
    endpoint.port = port_;
  }
  endpoint.password = password;
  endpoint.timeoutMs = 5000;
  std::string failure;
  std::unique_ptr<RedisConnection> connection = RedisConnection::Open(endpoint, &failure);
  if (!connection) return RedisReply();
  // The views point into arguments, which lives until the command returns.
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return connection->Command(views);
}

// SCAN replies are [cursor, keys]. The loop follows the cursor until the server returns "0", and
// it stops early when a reply is not a two-element array, such as the null reply of a failed
// connect.
std::vector<std::string> RedisTestServer::Keys() const {
  std::vector<std::string> keys;
  std::string cursor = "0";
  do {
    const RedisReply page = Command({"SCAN", cursor, "COUNT", "1000"});
    const RedisValue value(page.get());
    if (value.Size() != 2) break;
    cursor = std::string(value[0].Text());
    for (std::size_t i = 0; i < value[1].Size(); ++i) keys.emplace_back(value[1][i].Text());
  } while (cursor != "0");
  return keys;
}

// Polls every 50 ms. The call after the deadline means ready runs at least once, even with seconds
// 0, and a condition met at the last moment still counts.
bool WaitUntil(const std::function<bool()>& ready, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

RedisTestCluster::RedisTestCluster() {
  // Each node's bus port, held bound until every node has its own port, so
  // that no two of the twelve ports are the same.
  std::vector<int> held;
  std::vector<int> busPorts;
  for (int i = 0; i < 6; ++i) {
    int fd = -1;
    busPorts.push_back(HeldPort(&fd));
    held.push_back(fd);
  }
  // Each node's constructor picks its client port with FreePort, which cannot return a bus port
  // still bound above. "nodes.conf" is resolved against each node's own "--dir", so no two nodes
  // share the file.
  for (int i = 0; i < 6; ++i) {
    nodes_.push_back(std::make_unique<RedisTestServer>(std::vector<std::string>{
        "--cluster-enabled", "yes", "--cluster-config-file", "nodes.conf", "--cluster-node-timeout", "2000",
        // A bus port of its own: the default (the port + 10000) may be taken or past 65535.
        "--cluster-port", std::to_string(busPorts[i]), "--appendfsync", "everysec"}));
  }
  for (const int fd : held) ::close(fd);
}

// Nodes start in order. On the first failure this returns false, and nodes already running are
// stopped by their destructors. With six addresses and "--cluster-replicas 1", redis-cli makes
// three masters with one replica each, and "--cluster-yes" skips its confirmation prompt.
bool RedisTestCluster::Start() {
  std::vector<std::string> args = {"/usr/bin/redis-cli", "--cluster", "create"};
  for (auto& node : nodes_) {
    if (!node->Start()) {
      std::fprintf(stderr, "node %d did not start\n", node->port());
      return false;
    }
    args.push_back("127.0.0.1:" + std::to_string(node->port()));
  }
  args.insert(args.end(), {"--cluster-replicas", "1", "--cluster-yes"});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open((nodes_[0]->folder() + "/cluster-create.log").c_str(), O_WRONLY | O_CREAT, 0600);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Both a death by signal and a non-zero exit count as failure; the create log is shown only
  // then.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s\n", ReadFile(nodes_[0]->folder() + "/cluster-create.log").c_str());
    return false;
  }
  // Waits up to WaitUntil's default of 60 s. First every node must report cluster_state:ok, then
  // every replica must have its link to its master up.
  return WaitUntil([this] {
    for (auto& node : nodes_) {
      if (node->Info("cluster", "cluster_enabled") != "1") return false;
      const RedisReply reply = node->Command({"CLUSTER", "INFO"});
      if (std::string(RedisValue(reply.get()).Text()).find("cluster_state:ok") == std::string::npos)
        return false;
    }
    // Every replica has its master's data link up.
    for (auto& node : nodes_) {
      if (node->Info("replication", "role") == "slave" &&
          node->Info("replication", "master_link_status") != "up")
        return false;
    }
    return true;
  });
}

// CLUSTER SLOTS entries are [start, end, [host, port, ...], replicas...], so range[2][1] is the
// serving master's port. For slot 5000 inside [0, 5460], the node with that entry's port is
// returned. The result is null when no range or no node matches.
RedisTestServer* RedisTestCluster::MasterOf(const std::string& key) {
  const RedisReply slot = nodes_[0]->Command({"CLUSTER", "KEYSLOT", key});
  const long long wanted = RedisValue(slot.get()).Integer();
  const RedisReply slots = nodes_[0]->Command({"CLUSTER", "SLOTS"});
  const RedisValue ranges(slots.get());
  for (std::size_t i = 0; i < ranges.Size(); ++i) {
    const RedisValue range = ranges[i];
    if (wanted < range[0].Integer() || wanted > range[1].Integer()) continue;
    for (auto& node : nodes_) {
      if (node->port() == range[2][1].Integer()) return node.get();
    }
  }
  return nullptr;
}

// The ports are compared as decimal strings, matching what INFO prints. Before replication is set
// up, no node matches and the result is null.
RedisTestServer* RedisTestCluster::ReplicaOf(const std::string& key) {
  RedisTestServer* master = MasterOf(key);
  if (master == nullptr) return nullptr;
  for (auto& node : nodes_) {
    if (node->Info("replication", "role") == "slave" &&
        node->Info("replication", "master_port") == std::to_string(master->port()))
      return node.get();
  }
  return nullptr;
}

// If the store cannot be opened, the result is an empty dump, equal to the dump of an empty
// dictionary. The visitor returns kKeep for every token.
DictionaryDump DumpRedisDictionary(const std::string& path) {
  DictionaryDump dump;
  auto dictionary = std::make_unique<TokenDictionary>();
  StoreDictionaryPath(*dictionary, path.c_str());
  DictionaryStore& store = StoreOf(*dictionary);
  if (!store.Open(OpenMode::kRead).ok()) return dump;
  const MessageTotals totals = store.Totals();
  dump.spamMessages = totals.spamMessages;
  dump.hamMessages = totals.hamMessages;
  store.ForEachToken([&](std::string_view token, const TokenCounts& counts) {
    dump.tokens[std::string(token)] = {counts.spamCount, counts.hamCount};
    return TokenVisit::kKeep;
  });
  store.Close();
  return dump;
}

// A line is token, tab, spam, tab, ham, and the tabs are found from the right, so a token
// containing tabs stays whole. The first parsed line holds the message totals, and lines with
// fewer than two tabs are skipped. For "viagra\t12\t0", first is 6 and second is 9, which gives
// spam 12, ham 0 and the token "viagra".
DictionaryDump DumpTextDictionary(const std::string& file) {
  DictionaryDump dump;
  std::istringstream lines(ReadFile(file));
  std::string line;
  bool header = true;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t second = line.rfind('\t');
    const std::size_t first =
        second == std::string::npos || second == 0 ? std::string::npos : line.rfind('\t', second - 1);
    if (first == std::string::npos) continue;
    const int32_t spam = std::stoi(line.substr(first + 1, second - first - 1));
    const int32_t ham = std::stoi(line.substr(second + 1));
    if (header) {
      dump.spamMessages = spam;
      dump.hamMessages = ham;
      header = false;
    } else {
      dump.tokens[line.substr(0, first)] = {spam, ham};
    }
  }
  return dump;
}

}  // namespace rurizuvod::testing

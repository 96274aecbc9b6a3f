// The private redis-server of a test.
#include "support/redis_test_server.h"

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

constexpr const char* kServer = "/usr/bin/redis-server";

// A loopback port nobody listens on now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace

RedisTestServer::RedisTestServer(std::vector<std::string> extra)
    : extra_(std::move(extra)), port_(FreePort()), socket_(dir_.File("redis.sock")) {}

RedisTestServer::~RedisTestServer() { Stop(); }

bool RedisTestServer::Installed() { return ::access(kServer, X_OK) == 0; }

bool RedisTestServer::Start() {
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
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execv(kServer, argv.data());
    ::_exit(127);
  }
  RedisEndpoint endpoint;
  endpoint.socketPath = socket_;
  endpoint.timeoutMs = 1000;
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

void RedisTestServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGCONT);
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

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

RedisReply RedisTestServer::Command(const std::vector<std::string>& arguments,
                                    const std::string& password) const {
  RedisEndpoint endpoint;
  endpoint.socketPath = socket_;
  endpoint.password = password;
  endpoint.timeoutMs = 5000;
  std::string failure;
  std::unique_ptr<RedisConnection> connection = RedisConnection::Open(endpoint, &failure);
  if (!connection) return RedisReply();
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return connection->Command(views);
}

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

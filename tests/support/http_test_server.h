// A tiny HTTP/1.0 server on 127.0.0.1 for tests that load from an address,
// and a listener that accepts connections but never answers.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace rurizuvod::testing {

struct HttpReply {
  int status = 200;
  std::string body;
  std::string location;  // sent as a Location header when not empty
};

// Serves fixed replies by request path (404 for unknown paths) on a thread of
// its own, one connection at a time, until destroyed.
class HttpTestServer {
 public:
  explicit HttpTestServer(std::map<std::string, HttpReply> replies);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path) const;
  int requestsServed() const { return served_.load(); }

 private:
  void Serve();
  void Answer(int connection);

  std::map<std::string, HttpReply> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

// Listens on 127.0.0.1 without ever accepting: connections open (the kernel
// queues them) but no reply ever comes.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string Url(const std::string& path) const;

 private:
  int listener_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
int UnusedPort();

}  // namespace rurizuvod::testing

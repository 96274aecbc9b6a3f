// A fake Redis server on 127.0.0.1 that answers every connection's first
// request with bytes a real server would never send: a head sent at once,
// then a tail dripped one byte at a time, over and over, until the client
// hangs up. Connections are answered at once, side by side. For the client's deadline and reply cap.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace rurizuvod::testing {

class HostileRedisServer {
 public:
  // `drip` empty: after the head, nothing more (the connection stays open).
  HostileRedisServer(std::string head, std::string drip);
  ~HostileRedisServer();
  HostileRedisServer(const HostileRedisServer&) = delete;
  HostileRedisServer& operator=(const HostileRedisServer&) = delete;

  std::string Path() const;  // redis://127.0.0.1:PORT
  int connections() const { return connections_.load(); }

 private:
  void Serve();
  void Answer(int connection);

  std::string head_;
  std::string drip_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::vector<std::thread> answering_;  // used by the serving thread only
  std::thread thread_;
};

}  // namespace rurizuvod::testing

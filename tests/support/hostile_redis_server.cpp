// The fake, misbehaving Redis server of the deadline and reply-cap tests.
#include "support/hostile_redis_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace rurizuvod::testing {
namespace {

// Paces the drip and the checks for a client that hung up.
constexpr int kStepMs = 20;

bool SendAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Waits one step for the client; false when it hung up (or the read failed).
bool ClientStillThere(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  if (::poll(&waiting, 1, kStepMs) <= 0) return true;
  char discard[4096];
  return ::recv(fd, discard, sizeof discard, 0) > 0;
}

}  // namespace

HostileRedisServer::HostileRedisServer(std::string head, std::string drip)
    : head_(std::move(head)), drip_(std::move(drip)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::listen(listener_, 16) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("the fake Redis server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

HostileRedisServer::~HostileRedisServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string HostileRedisServer::Path() const { return "redis://127.0.0.1:" + std::to_string(port_); }

void HostileRedisServer::Serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, kStepMs) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++connections_;
    // Each on a thread of its own: a client waiting on one is never queued
    // behind another.
    answering_.emplace_back([this, connection] {
      Answer(connection);
      ::close(connection);
    });
  }
  for (std::thread& answering : answering_) answering.join();
}

void HostileRedisServer::Answer(int connection) {
  // The first request, whatever it is.
  pollfd waiting{connection, POLLIN, 0};
  while (!stopping_ && ::poll(&waiting, 1, kStepMs) == 0) {
  }
  if (stopping_ || !ClientStillThere(connection)) return;
  if (!SendAll(connection, head_.data(), head_.size())) return;
  for (std::size_t at = 0; !stopping_; at = drip_.empty() ? 0 : (at + 1) % drip_.size()) {
    if (!drip_.empty() && !SendAll(connection, &drip_[at], 1)) return;
    if (!ClientStillThere(connection)) return;
  }
}

}  // namespace rurizuvod::testing

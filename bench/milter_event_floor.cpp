// A milter floor on one event loop: speaks the milter protocol itself, one
// thread and epoll for every connection (no thread per connection, no
// worker pool), and does what bench/milter_floor.cpp does: the same
// negotiation (every step up to the end of the message unanswered, except
// DATA), "continue" to DATA and to the end of the message, and the same
// header added to every message; it spools and scores nothing.
// bench/milter_bench.sh runs it (SOCKETS="event-unix event-inet") beside
// libmilter's floor and the real milter, to show what the protocol costs
// the MTA without libmilter's design.
//
//   milter_event_floor inet:PORT | unix:PATH   (serves until killed)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint32_t kVersion = 6;
constexpr std::uint32_t kActions = 0x01 | 0x10;  // add and change headers
// Skip connect, HELO and unknown commands; leave MAIL, RCPT, headers, end
// of headers and body unanswered; header values with their leading blank.
constexpr std::uint32_t kSteps = 0x1 | 0x2 | 0x100 | 0x4000 | 0x8000 | 0x80 | 0x40000 | 0x80000 | 0x100000;
// A packet is at most a body chunk (64 KiB, 1 MiB when negotiated) and its header.
constexpr std::size_t kLargestPacket = (1u << 20) + 64;
constexpr std::size_t kFirstRoom = 1u << 16;

void PutNumber(std::string& out, std::uint32_t value) {
  const std::uint32_t network = htonl(value);
  out.append(reinterpret_cast<const char*>(&network), sizeof network);
}

// Queues one reply packet: length, code, data.
void Reply(std::string& out, char code, std::string_view data = {}) {
  PutNumber(out, static_cast<std::uint32_t>(data.size() + 1));
  out.push_back(code);
  out.append(data);
}

// One MTA connection: the bytes read and not yet taken, the replies not yet
// sent.
struct Connection {
  std::vector<char> in = std::vector<char>(kFirstRoom);
  std::size_t held = 0;
  std::string out;
  bool quit = false;
  bool sending = false;  // waiting for room to send
};

// Takes every whole packet held and queues its replies; false when the
// stream is broken (a packet of no length or too long).
bool TakePackets(Connection& connection) {
  std::size_t at = 0;
  while (!connection.quit && connection.held - at >= 5) {
    std::uint32_t length = 0;
    std::memcpy(&length, connection.in.data() + at, 4);
    length = ntohl(length);
    if (length == 0 || length > kLargestPacket) return false;
    if (connection.held - at < 4 + std::size_t{length}) break;
    switch (connection.in[at + 4]) {
      case 'O': {
        std::string data;
        PutNumber(data, kVersion);
        PutNumber(data, kActions);
        PutNumber(data, kSteps);
        Reply(connection.out, 'O', data);
        break;
      }
      case 'T':
        Reply(connection.out, 'c');
        break;
      case 'E':
        Reply(connection.out, 'h', std::string_view("X-QV-Bayesian\0 40.000000\0", 25));
        Reply(connection.out, 'c');
        break;
      case 'Q':
        connection.quit = true;
        break;
      default:
        break;
    }
    at += 4 + std::size_t{length};
  }
  std::memmove(connection.in.data(), connection.in.data() + at, connection.held - at);
  connection.held -= at;
  // Room for the rest of a packet that is larger than the buffer.
  if (connection.held == connection.in.size()) connection.in.resize(connection.in.size() * 2);
  return true;
}

// Reads what the socket holds; false at the end of the stream or an error.
bool ReadHeld(int fd, Connection& connection) {
  for (;;) {
    const ssize_t got =
        ::read(fd, connection.in.data() + connection.held, connection.in.size() - connection.held);
    if (got > 0) {
      connection.held += static_cast<std::size_t>(got);
      if (!TakePackets(connection)) return false;
      continue;
    }
    if (got == 0) return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
}

// Sends what is queued; false on an error. What the socket cannot take now
// stays queued.
bool Flush(int fd, Connection& connection) {
  std::size_t at = 0;
  while (at < connection.out.size()) {
    const ssize_t wrote = ::write(fd, connection.out.data() + at, connection.out.size() - at);
    if (wrote > 0) {
      at += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return false;
    }
  }
  connection.out.erase(0, at);
  return true;
}

int Listen(const std::string& where, bool* inet) {
  *inet = where.rfind("inet:", 0) == 0;
  const int listener = ::socket(*inet ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return -1;
  int bound = -1;
  if (*inet) {
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(where.c_str() + 5)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else if (where.rfind("unix:", 0) == 0 && where.size() - 5 < sizeof(sockaddr_un::sun_path)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, where.c_str() + 5, where.size() - 5);
    ::unlink(address.sun_path);
    bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (bound != 0 || ::listen(listener, 128) != 0) {
    ::close(listener);
    return -1;
  }
  return listener;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: milter_event_floor inet:PORT | unix:PATH\n");
    return 2;
  }
  bool inet = false;
  const int listener = Listen(argv[1], &inet);
  const int loop = ::epoll_create1(EPOLL_CLOEXEC);
  if (listener < 0 || loop < 0) {
    std::perror("milter_event_floor");
    return 1;
  }
  epoll_event listening{};
  listening.events = EPOLLIN;
  listening.data.fd = listener;
  ::epoll_ctl(loop, EPOLL_CTL_ADD, listener, &listening);
  std::unordered_map<int, std::unique_ptr<Connection>> connections;
  const auto drop = [&](int fd) {
    ::epoll_ctl(loop, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    connections.erase(fd);
  };
  std::vector<epoll_event> ready(64);
  for (;;) {
    const int count = ::epoll_wait(loop, ready.data(), static_cast<int>(ready.size()), -1);
    if (count < 0 && errno != EINTR) {
      std::perror("milter_event_floor");
      return 1;
    }
    for (int i = 0; i < count; ++i) {
      const int fd = ready[i].data.fd;
      if (fd == listener) {
        for (int accepted;
             (accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
          if (inet) {
            const int on = 1;
            ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          }
          epoll_event reading{};
          reading.events = EPOLLIN;
          reading.data.fd = accepted;
          ::epoll_ctl(loop, EPOLL_CTL_ADD, accepted, &reading);
          connections[accepted] = std::make_unique<Connection>();
        }
        continue;
      }
      const auto found = connections.find(fd);
      if (found == connections.end()) continue;
      Connection& connection = *found->second;
      const bool open = (ready[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0 || ReadHeld(fd, connection);
      const bool flushed = Flush(fd, connection);
      if (!open || !flushed || (connection.quit && connection.out.empty())) {
        drop(fd);
        continue;
      }
      // Wait for room to send only while replies are queued.
      if (connection.sending != !connection.out.empty()) {
        connection.sending = !connection.out.empty();
        epoll_event wanted{};
        wanted.events = connection.sending ? EPOLLIN | EPOLLOUT : EPOLLIN;
        wanted.data.fd = fd;
        ::epoll_ctl(loop, EPOLL_CTL_MOD, fd, &wanted);
      }
    }
  }
}

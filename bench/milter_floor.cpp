// The least any milter can cost an MTA: speaks the milter protocol on a TCP
// port and does nothing else. It reads in large blocks, negotiates the same
// steps as rurizuvod-milter on TCP (every step up to the end of the message
// unanswered, except DATA), answers DATA and the end of the message, and adds
// the same header to every message; it spools and scores nothing.
// bench/milter_bench.sh runs it beside the real milter (SOCKETS=floor), so
// the MTA's own cost of a milter shows apart from the milter's.
//
//   milter_floor PORT     (listens on 127.0.0.1:PORT until killed)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kVersion = 6;
constexpr std::uint32_t kActions = 0x01 | 0x10;  // add and change headers
// Skip connect, HELO and unknown commands; leave MAIL, RCPT, headers, end
// of headers and body unanswered; header values with their leading blank.
constexpr std::uint32_t kSteps = 0x1 | 0x2 | 0x100 | 0x4000 | 0x8000 | 0x80 | 0x40000 | 0x80000 | 0x100000;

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

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (wrote <= 0) return false;
    at += static_cast<std::size_t>(wrote);
  }
  return true;
}

void Serve(int fd) {
  std::vector<char> buffer(1 << 20);
  std::size_t held = 0;
  std::string out;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data() + held, buffer.size() - held);
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
    std::size_t at = 0;
    bool quit = false;
    while (!quit && held - at >= 5) {
      std::uint32_t length = 0;
      std::memcpy(&length, buffer.data() + at, 4);
      length = ntohl(length);
      if (length == 0 || length > buffer.size() - 4) return (void)::close(fd);
      if (held - at < 4 + std::size_t{length}) break;
      switch (buffer[at + 4]) {
        case 'O': {
          std::string data;
          PutNumber(data, kVersion);
          PutNumber(data, kActions);
          PutNumber(data, kSteps);
          Reply(out, 'O', data);
          break;
        }
        case 'T':
          Reply(out, 'c');
          break;
        case 'E':
          Reply(out, 'h', std::string_view("X-QV-Bayesian\0 40.000000\0", 25));
          Reply(out, 'c');
          break;
        case 'Q':
          quit = true;
          break;
        default:
          break;
      }
      at += 4 + std::size_t{length};
    }
    if (!out.empty() && !WriteAll(fd, out)) break;
    out.clear();
    if (quit) break;
    std::memmove(buffer.data(), buffer.data() + at, held - at);
    held -= at;
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: milter_floor PORT\n");
    return 2;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 128) != 0) {
    std::perror("milter_floor");
    return 1;
  }
  for (;;) {
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) std::thread(Serve, connection).detach();
  }
}

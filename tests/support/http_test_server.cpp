// Test HTTP servers over plain POSIX sockets.
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace rurizuvod::testing {

namespace {

// A socket bound to 127.0.0.1 on a free port; *port receives the port.
int BindLoopback(int* port) {
  // Port 0 lets the kernel choose a free port, which `getsockname` then reads back. `SOCK_CLOEXEC`
  // keeps the socket out of programs the test starts.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

std::string UrlFor(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Only these four codes get their usual phrase; any other status is sent with the word "Status",
// and the number itself is still correct.
const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Gives up quietly when a send fails. `MSG_NOSIGNAL` keeps a client that closed early from raising
// SIGPIPE in the test process.
void SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

HttpTestServer::HttpTestServer(std::map<std::string, HttpReply> replies) : replies_(std::move(replies)) {
  // A proxy from the environment must not stand between the test and its server.
  ::setenv("no_proxy", "127.0.0.1", 1);
  // The backlog of 16 lets further connections wait in the kernel while `Serve` answers one at a
  // time.
  listener_ = BindLoopback(&port_);
  if (::listen(listener_, 16) != 0) {
    ::close(listener_);
    throw std::runtime_error("listen failed");
  }
  thread_ = std::thread([this] { Serve(); });
}

// Setting `stopping_` ends `Serve` within one 20 ms poll. The listener is closed only after the
// join, so `Serve` never polls a closed descriptor.
HttpTestServer::~HttpTestServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string HttpTestServer::Url(const std::string& path) const { return UrlFor(port_, path); }

// Connections are answered inline on this thread, so a client that stalls delays the next one by
// up to the 2 s read wait in `Answer`.
void HttpTestServer::Serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 20) <= 0) continue;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Answer(connection);
    ::close(connection);
  }
}

// Reads until the blank line that ends the headers; any request body is never read. A client
// silent for 2 s, or one that closes first, gets no reply and is not counted.
void HttpTestServer::Answer(int connection) {
  std::string request;
  char chunk[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd waiting{connection, POLLIN, 0};
    if (::poll(&waiting, 1, 2000) <= 0) return;
    ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    request.append(chunk, static_cast<std::size_t>(n));
  }
  // "GET /path HTTP/1.1"
  std::size_t start = request.find(' ') + 1;
  // The path is the text between the first two spaces, so "GET /a?b HTTP/1.1" gives "/a?b". The
  // query stays in, so a map key must include it to match.
  std::string path = request.substr(start, request.find(' ', start) - start);
  HttpReply reply{404, "not here", ""};
  if (auto found = replies_.find(path); found != replies_.end()) reply = found->second;
  std::string head = "HTTP/1.0 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
  head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  if (!reply.location.empty()) head += "Location: " + reply.location + "\r\n";
  // The body length is declared and the socket is closed after the reply, so a client can end its
  // read either way.
  head += "Connection: close\r\n\r\n";
  SendAll(connection, head + reply.body);
  // Counted once the send attempt is over, even if the client left partway through.
  ++served_;
}

// Never calls accept, so connections complete in the kernel's queue and wait there with no reply.
SilentServer::SilentServer() {
  ::setenv("no_proxy", "127.0.0.1", 1);
  listener_ = BindLoopback(&port_);
  if (::listen(listener_, 16) != 0) {
    ::close(listener_);
    throw std::runtime_error("listen failed");
  }
}

SilentServer::~SilentServer() { ::close(listener_); }

std::string SilentServer::Url(const std::string& path) const { return UrlFor(port_, path); }

// The port is released on return, so nothing listens there, though another process may later bind
// it.
int UnusedPort() {
  int port = 0;
  ::close(BindLoopback(&port));
  return port;
}

}  // namespace rurizuvod::testing

// The pid file and the helper that removes it.
#include "milter/pid_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rurizuvod::milter {
namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE};

// In the helper, after the fork: only async-signal-safe calls. Waits for the
// daemon's end, then removes the file when it still holds `content`.
[[noreturn]] void WaitThenRemove(int readEnd, const char* path, const char* content, std::size_t length) {
  for (const int signal : kStopSignals) ::signal(signal, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Nothing of the daemon's stays open here: not its socket, not its files.
  if (readEnd != 0) {
    ::dup2(readEnd, 0);
  }
  ::close_range(1, ~0U, 0);
  char byte;
  while (::read(0, &byte, 1) < 0 && errno == EINTR) {
  }
  const int file = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file >= 0) {
    char held[32];
    ssize_t got = 0;
    while ((got = ::read(file, held, sizeof held)) < 0 && errno == EINTR) {
    }
    ::close(file);
    if (got == static_cast<ssize_t>(length) && std::memcmp(held, content, length) == 0) ::unlink(path);
  }
  ::_exit(0);
}

}  // namespace

int PidFile::Write(const std::string& path) {
  const std::string content = std::to_string(::getpid()) + "\n";
  hostkit::Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.valid()) return errno;
  int error = hostkit::WriteAll(file.get(), content);
  if (const int closed = file.Close(); error == 0) error = closed;
  int ends[2] = {-1, -1};
  if (error == 0 && ::pipe2(ends, O_CLOEXEC) != 0) error = errno;
  if (error != 0) {
    ::unlink(path.c_str());
    return error;
  }
  hostkit::Descriptor readEnd(ends[0]);
  daemonEnd_ = hostkit::Descriptor(ends[1]);
  const pid_t helper = ::fork();
  if (helper == 0) WaitThenRemove(readEnd.get(), path.c_str(), content.data(), content.size());
  if (helper < 0) {
    error = errno;
    daemonEnd_ = hostkit::Descriptor();
    ::unlink(path.c_str());
    return error;
  }
  helper_ = helper;
  return 0;
}

PidFile::~PidFile() {
  if (helper_ < 0) return;
  daemonEnd_.Close();
  while (::waitpid(helper_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace rurizuvod::milter

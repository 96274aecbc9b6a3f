// Detaching, pid file, privilege drop and output redirection for the daemon.
#include "milter/daemon_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostkit/descriptor.h"

namespace rurizuvod::milter {
namespace {

using hostkit::Descriptor;

// Opens /dev/null close-on-exec and duplicates it onto targetFd, so targetFd keeps pointing at
// /dev/null whatever becomes of `null`; false when either the open or the dup2 fails.
bool PointAtDevNull(int targetFd, int flags) {
  const Descriptor null(::open("/dev/null", flags | O_CLOEXEC));
  return null.valid() && ::dup2(null.get(), targetFd) >= 0;
}

}  // namespace

bool DetachFromTerminal(const std::string& madeFolder, int* started) {
  int report[2];
  // The pipe carries the child's one-byte "started" signal to the parent; O_CLOEXEC keeps both
  // ends out of any program the process later executes.
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child > 0) {
    // The exit status says whether the daemon started (what an init
    // script or a shell waits for), not only that it was forked.
    ::close(report[1]);
    char byte = 0;
    ssize_t got = 0;
    // The parent blocks until the child writes its byte through ReportStarted, or reads 0 once
    // every write end is closed because the child ended without reporting; reads interrupted by a
    // signal are retried.
    do {
      got = ::read(report[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1) ::_exit(0);
    // rmdir removes the folder only if it is still empty.
    if (!madeFolder.empty()) ::rmdir(madeFolder.c_str());
    // _exit skips atexit handlers and static destructors, which belong to the child's run, not the
    // parent's.
    static const char kSaid[] = "rurizuvod-milter: the daemon did not start (the system log says why)\n";
    (void)!::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
    ::_exit(1);
  }
  ::close(report[0]);
  *started = report[1];
  // A fresh fork is never a process group leader, so setsid can start a session with no
  // controlling terminal.
  if (::setsid() < 0) return false;
  if (::chdir("/") != 0) return false;
  // Standard output stays as it is here; SilenceStandardOutput redirects it later.
  return PointAtDevNull(STDIN_FILENO, O_RDONLY) && PointAtDevNull(STDERR_FILENO, O_WRONLY);
}

void ReportStarted(int started) {
  // A negative descriptor, such as the -1 main keeps in the foreground, means no parent is
  // waiting.
  if (started < 0) return;
  const char byte = 1;
  while (::write(started, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(started);
}

bool DropPrivileges(const std::string& user, int ownedFolder, const std::string& folderName,
                    std::string* reason) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const int error = ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0 || found == nullptr) {
    *reason = "unknown user " + user;
    return false;
  }
  // The folder is handed over before setuid, because only the privileged process can change its
  // owner.
  if (ownedFolder >= 0 && ::fchown(ownedFolder, entry.pw_uid, entry.pw_gid) != 0) {
    *reason = "cannot hand " + folderName + " to " + user + ": " + std::strerror(errno);
    return false;
  }
  // initgroups and setgid also need privileges, so they must come before setuid; the chain stops
  // at the first failure, whose errno the reason shows.
  if (::initgroups(entry.pw_name, entry.pw_gid) != 0 || ::setgid(entry.pw_gid) != 0 ||
      ::setuid(entry.pw_uid) != 0) {
    *reason = "cannot become " + user + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void SetNoDelayOnListeningSockets() {
  // Descriptors are found by listing /proc/self/fd; without it, no socket is changed.
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return;
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    // Standard descriptors and the listing's own descriptor are skipped; "." and ".." parse as 0
    // and are skipped too.
    if (fd <= 2 || fd == own) continue;
    int listening = 0;
    int type = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) continue;
    size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) continue;
    sockaddr_storage address{};
    size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) continue;
    // Only IPv4 and IPv6 sockets are changed; a unix socket has no TCP_NODELAY.
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6) continue;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ::closedir(folder);
}

bool SilenceStandardOutput() { return PointAtDevNull(STDOUT_FILENO, O_WRONLY); }

}  // namespace rurizuvod::milter

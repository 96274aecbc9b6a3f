// Records for the local system log, sent over its socket.
#include "platform/output/syslog_record.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/unique_fd.h"

namespace rurizuvod {
namespace {

// Builds the record by hand: "<priority>", a local time stamp such as "Mar  5 09:07:03" with the
// day padded by a space, one space, then the identity, ": " and the text. When localtime_r fails
// the stamp stays empty, so LOG_USER | LOG_INFO gives "<14> identity: text".
std::string RecordText(int priority, std::string_view identity, std::string_view text) {
  char stamp[32] = "";
  const time_t now = ::time(nullptr);
  struct tm local {};
  if (::localtime_r(&now, &local) != nullptr) {
    // Month names in the C locale whatever the process's locale, as the log expects.
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon % 12], local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
  }
  std::string record = "<" + std::to_string(priority) + ">" + stamp + " ";
  record.append(identity);
  record.append(": ");
  record.append(text);
  return record;
}

// Opens a fresh socket of the given type for each record, which UniqueFd closes on return. Answers
// true only when a single send took every byte.
bool SendOver(int type, const sockaddr_un& address, const std::string& record) {
  UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  // A stream socket takes records ended by a NUL, as syslog(3) sends them.
  const std::size_t length = record.size() + (type == SOCK_STREAM ? 1 : 0);
  ssize_t sent;
  do {
    // MSG_NOSIGNAL: a reader that went away makes send fail with EPIPE instead of raising SIGPIPE
    // in the process.
    sent = ::send(fd.get(), record.c_str(), length, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(length);
}

}  // namespace

bool SendSyslogRecord(const char* socketPath, int priority, std::string_view identity,
                      std::string_view text) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that does not fit in sun_path together with its NUL is refused rather than cut short.
  if (socketPath == nullptr || std::strlen(socketPath) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socketPath, std::strlen(socketPath) + 1);
  const std::string record = RecordText(priority, identity, text);
  // The datagram socket is tried first. When it cannot be opened, connected or fed the whole
  // record, the same record goes over a stream socket.
  return SendOver(SOCK_DGRAM, address, record) || SendOver(SOCK_STREAM, address, record);
}

void LogEngineWarning(std::string_view text) {
  // program_invocation_short_name is the glibc name the program was started under, without its
  // directory.
  SendSyslogRecord(kSystemLogSocket, LOG_MAIL | LOG_WARNING, program_invocation_short_name, text);
}

}  // namespace rurizuvod

// A program's lines to the system log and standard error.
#include "programkit/program_log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/fixed_text.h"
#include "base/printable_text.h"

namespace rurizuvod::programkit {
namespace {

// Where lines go: set once by OpenProgramLog before threads start, read-only
// after, like syslog(3)'s own identity.
struct LogTarget {
  const char* identity = program_invocation_short_name;
  bool systemLog = false;
  bool standardError = true;
};

LogTarget& Target() {
  static LogTarget target;
  return target;
}

void WriteToStandardError(std::string_view text) {
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t wrote = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    written += static_cast<std::size_t>(wrote);
  }
}

void SayV(int priority, bool standardError, const char* format, va_list args) {
  const LogTarget& target = Target();
  const int savedError = errno;  // callers may still want theirs
  FixedText<2048> formatted;
  FormatBoundedV(formatted.data(), formatted.capacity(), format, args);
  formatted.Recount();
  // Lines quote what came from outside (addresses, file names, the engine's
  // reasons): a control character never reaches a terminal or the journal.
  FixedText<2048> text;
  EmitPrintable(formatted.view(), [&text](std::string_view piece) { text.Append(piece); });
  if (target.systemLog) syslog(priority, "%s", text.c_str());
  if (standardError) {
    FixedText<2048 + 64> line;
    line.Format("%s: %s\n", target.identity, text.c_str());
    // A cut line still ends its line.
    if (line.size() + 1 == line.capacity()) line.data()[line.size() - 1] = '\n';
    WriteToStandardError(line.view());
  }
  errno = savedError;
}

}  // namespace

bool SystemLogPresent() {
  struct stat status {};
  return ::stat("/dev/log", &status) == 0 && S_ISSOCK(status.st_mode);
}

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0;
  unsigned long long inode = 0;
  struct stat status {};
  return stream != nullptr && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 &&
         ::fstat(STDERR_FILENO, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

bool WritesStandardError(StandardErrorUse use, bool systemLogPresent, bool standardErrorIsJournal) {
  switch (use) {
    case StandardErrorUse::kOnly:
      return true;
    case StandardErrorUse::kAlways:
      return !(systemLogPresent && standardErrorIsJournal);
    case StandardErrorUse::kWhenNoSystemLog:
      return !systemLogPresent;
  }
  return true;
}

void OpenProgramLog(const char* identity, int facility, StandardErrorUse use) {
  LogTarget& target = Target();
  target.identity = identity;
  target.systemLog = use != StandardErrorUse::kOnly;
  target.standardError = WritesStandardError(use, SystemLogPresent(), StandardErrorIsJournal());
  if (target.systemLog) ::openlog(identity, LOG_PID, facility);
}

void Say(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SayV(priority, Target().standardError, format, args);
  va_end(args);
}

void SayWhyItStops(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SayV(priority, true, format, args);
  va_end(args);
}

}  // namespace rurizuvod::programkit

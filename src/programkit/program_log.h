// Where a program's lines go: the system log, standard error, or both, decided
// once at start-up, so a daemon with no system log (or kept in the
// foreground) still says what it does.
#pragma once

namespace rurizuvod::programkit {

enum class StandardErrorUse {
  kWhenNoSystemLog,  // a daemon: the system log, standard error only when there is none
  kAlways,           // a foreground daemon, or a filter a mail system runs: both
  kOnly,             // an administrator's tool: standard error, no system log
};

// Whether lines go to standard error too. kAlways leaves it out when
// standard error is the journal already (a systemd service) and the system
// log is there, which also ends in the journal: each line is logged once.
bool WritesStandardError(StandardErrorUse use, bool systemLogPresent, bool standardErrorIsJournal);

// Names the program ("identity: " opens each line on standard error) and the
// facility of its system log records (LOG_MAIL...), and decides where lines
// go. Call it once, before any thread starts; a line said before it goes to
// standard error alone.
void OpenProgramLog(const char* identity, int facility, StandardErrorUse use);

// One line, formatted like printf (at most 2047 bytes, the rest cut), its
// control characters escaped (base/printable_text.h), at a syslog(3)
// priority. Allocates nothing and writes standard error in one call, so it
// can tell of memory running out and is safe from any thread.
void Say(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Like Say, and on standard error whatever OpenProgramLog decided: for the
// line that ends the program (a start-up failure), which whoever started it
// must see.
void SayWhyItStops(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether the local system log's socket (/dev/log) is there.
bool SystemLogPresent();

// Whether standard error is the stream systemd named in JOURNAL_STREAM.
bool StandardErrorIsJournal();

}  // namespace rurizuvod::programkit

// One record for the local system log, sent straight to its socket.
//
// syslog(3) keeps one identity per process: openlog for a record of another
// source, then closelog, would take a daemon's own identity, facility and
// options away for every later line it logs. A record sent here leaves the
// process's syslog(3) state alone.
#pragma once

#include <string_view>

namespace rurizuvod {

// The local system log's socket.
inline constexpr const char* kSystemLogSocket = "/dev/log";

// Sends "<priority>Mmm dd hh:mm:ss identity: text" (the record syslog(3)
// sends) to the datagram or stream socket at socketPath. priority is a
// facility or'ed with a level (LOG_USER | LOG_INFO). Gives false when the
// socket could not be reached or did not take the whole record; like
// syslog(3), callers carry on either way.
bool SendSyslogRecord(const char* socketPath, int priority, std::string_view identity, std::string_view text);

// One warning of the engine in the mail log: the local system log's
// socket, facility mail, level warning, the program's name as identity.
void LogEngineWarning(std::string_view text);

}  // namespace rurizuvod

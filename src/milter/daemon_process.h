// Process set-up of the daemon: leaving the terminal, the pid file, giving
// up root, and keeping the engine's report lines out of the journal.
#pragma once

#include <string>

namespace rurizuvod::milter {

// Forks; the parent exits 0, the child starts a new session in "/" with
// standard input and error on /dev/null. False (errno set) on failure.
bool DetachFromTerminal();

// Writes the process id and a line end; gives 0 or the errno of the failure.
int WritePidFile(const std::string& path);

// Switches to the user's uid, gid and groups, after handing it `ownedPath`
// (the spool folder). False with a reason when the user is unknown or the
// switch fails.
bool DropPrivileges(const std::string& user, const std::string& ownedPath, std::string* reason);

// Sets TCP_NODELAY on every listening TCP socket of the process (libmilter's,
// which it does not hand out); accepted connections inherit it, so the small
// request and reply packets of the milter protocol are not held back.
void SetNoDelayOnListeningSockets();

// Points standard output at /dev/null.
bool SilenceStandardOutput();

}  // namespace rurizuvod::milter

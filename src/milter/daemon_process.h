// Process set-up of the daemon: leaving the terminal, giving up root, and
// keeping the engine's report lines out of the journal.
#pragma once

#include <string>

namespace rurizuvod::milter {

// Forks; the child starts a new session in "/" with standard input and
// error on /dev/null, and gets in *started the descriptor to hand to
// ReportStarted once it serves. The parent waits for that: it exits 0 then,
// or 1 when the child ended without it (having removed `madeFolder`, when
// one is named and empty: a folder this start made). False (errno set) on
// failure.
bool DetachFromTerminal(const std::string& madeFolder, int* started);

// Tells the waiting parent the daemon started (and closes `started`).
void ReportStarted(int started);

// Switches to the user's uid, gid and groups, after handing it the folder
// open at `ownedFolder` (the spool folder, opened without following a link,
// so the change goes to that folder and nothing a link points at). False
// with a reason when the user is unknown or the switch fails.
bool DropPrivileges(const std::string& user, int ownedFolder, const std::string& folderName,
                    std::string* reason);

// Sets TCP_NODELAY on every listening TCP socket of the process (libmilter's,
// which it does not hand out); accepted connections inherit it, so the small
// request and reply packets of the milter protocol are not held back.
void SetNoDelayOnListeningSockets();

// Points standard output at /dev/null.
bool SilenceStandardOutput();

}  // namespace rurizuvod::milter

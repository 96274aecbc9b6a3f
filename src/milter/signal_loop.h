// The daemon's signals, all taken on the main thread with sigwait: SIGHUP
// reloads the dictionary, SIGTERM and SIGINT stop the milter.
//
// libmilter runs its own thread that waits for the same signals and treats
// SIGHUP as a stop. The kernel hands a process signal to the main thread
// first when that thread is waiting for it, so the main thread does nothing
// but wait and passes each reload to a helper thread at once.
#pragma once

#include <functional>

namespace rurizuvod::milter {

// Blocks SIGHUP, SIGTERM and SIGINT in the calling thread and in every
// thread it starts later; call it before any thread exists.
void BlockControlSignals();

// Waits for signals until SIGTERM or SIGINT; runs `reload` on a helper
// thread for each SIGHUP (several SIGHUPs during one reload give one more
// reload), and returns once the helper is idle.
void RunSignalLoop(const std::function<void()>& reload);

// Hands a stop to libmilter's own signal thread: with the main thread no
// longer waiting, that thread is the only one that takes SIGTERM, and it
// stops the milter the way the library stops itself.
void PassStopToLibmilter();

}  // namespace rurizuvod::milter

// The daemon's signals.
//
// libmilter runs a thread of its own that waits with sigwait for SIGHUP,
// SIGTERM and SIGINT and stops the milter on each. Stops are left to it
// alone: every other thread blocks SIGTERM and SIGINT. Reloads come with
// SIGUSR1, which libmilter does not claim: every thread blocks it and the
// main thread alone takes it with sigwait, so no reload, however many arrive
// and however fast, can be taken for a stop.
//
// SIGHUP, which libmilter would take for a stop, is ignored. Its disposition
// is SIG_IGN and the main thread never blocks it; the kernel then drops a
// SIGHUP sent to the process when it is sent, before any thread could take
// it (a signal is kept for a sigwait only while the thread it is sent to
// blocks it). A SIGHUP therefore neither reloads nor stops the daemon.
#pragma once

#include <atomic>
#include <functional>

namespace rurizuvod::milter {

// Call on the main thread before any other thread exists: blocks SIGTERM,
// SIGINT and SIGUSR1 in it (and so in every thread started later) and
// ignores SIGHUP.
void SetUpControlSignals();

// On the main thread: runs `reload` on a helper thread for each SIGUSR1
// (several during one reload give one more), until `stopped` is true when a
// SIGUSR1 comes; returns once the helper is idle. `reload` must not throw.
void RunReloadLoop(const std::function<void()>& reload, const std::atomic<bool>& stopped);

// From any thread, after setting the loop's `stopped`: wakes the main thread.
void WakeReloadLoop();

}  // namespace rurizuvod::milter

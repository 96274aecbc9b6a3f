// The main thread's reload loop and its helper thread.
#include "milter/signal_loop.h"

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace rurizuvod::milter {
namespace {

constexpr int kReloadSignal = SIGUSR1;

// The three signals every thread keeps blocked: SIGTERM and SIGINT stay for libmilter's own
// thread, and SIGUSR1 stays for the main thread's sigwait.
sigset_t HeldSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, kReloadSignal);
  return set;
}

// Runs reloads one after another on its own thread; asks made while one runs
// fold into one more.
class ReloadHelper {
 public:
  // reload_ is a reference, so the caller's function must outlive the helper; the thread is
  // started last among the initializers, after the members it reads.
  explicit ReloadHelper(const std::function<void()>& reload) : reload_(reload), thread_([this] { Run(); }) {}
  ~ReloadHelper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock so Run sees it. A reload already running finishes first, then join
      // returns; a pending ask is dropped.
      finished_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  ReloadHelper(const ReloadHelper&) = delete;
  ReloadHelper& operator=(const ReloadHelper&) = delete;

  void Ask() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      asked_ = true;
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // The predicate also covers spurious wakeups and an ask made before Run first waited.
      wake_.wait(lock, [this] { return asked_ || finished_; });
      if (finished_) return;
      // Cleared before unlocking, so asks made during reload_ set it again and fold into exactly
      // one more run.
      asked_ = false;
      lock.unlock();
      reload_();
      lock.lock();
    }
  }

  const std::function<void()>& reload_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool asked_ = false;
  bool finished_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace

void SetUpControlSignals() {
  const sigset_t held = HeldSignals();
  // Blocked before any thread exists, since new threads inherit this mask.
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  pthread_sigmask(SIG_UNBLOCK, &hangup, nullptr);
  ::signal(SIGHUP, SIG_IGN);
}

void RunReloadLoop(const std::function<void()>& reload, const std::atomic<bool>& stopped) {
  sigset_t reloads;
  sigemptyset(&reloads);
  sigaddset(&reloads, kReloadSignal);
  ReloadHelper helper(reload);
  for (;;) {
    int signal = 0;
    // sigwait gives an error number instead of a signal; on failure the loop simply waits again.
    if (sigwait(&reloads, &signal) != 0) continue;
    // WakeReloadLoop sets stopped before sending SIGUSR1, so that signal ends the loop instead of
    // reloading; the helper's destructor then joins its thread.
    if (stopped.load()) return;
    helper.Ask();
  }
}

// Sent to the process: every thread blocks SIGUSR1, so it stays pending until the main thread's
// sigwait takes it.
void WakeReloadLoop() { ::kill(::getpid(), kReloadSignal); }

}  // namespace rurizuvod::milter

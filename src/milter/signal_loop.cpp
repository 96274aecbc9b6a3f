// Main-thread signal loop with a reload helper thread.
#include "milter/signal_loop.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace rurizuvod::milter {
namespace {

sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Runs reloads one after another on its own thread; asks made while one runs
// fold into one more.
class ReloadHelper {
 public:
  explicit ReloadHelper(const std::function<void()>& reload) : reload_(reload), thread_([this] { Run(); }) {}
  ~ReloadHelper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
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
      wake_.wait(lock, [this] { return asked_ || finished_; });
      if (finished_) return;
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

void BlockControlSignals() {
  const sigset_t set = ControlSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void RunSignalLoop(const std::function<void()>& reload) {
  const sigset_t set = ControlSignals();
  ReloadHelper helper(reload);
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (signal == SIGHUP) {
      helper.Ask();
      continue;
    }
    break;
  }
}

void PassStopToLibmilter() { ::kill(::getpid(), SIGTERM); }

}  // namespace rurizuvod::milter

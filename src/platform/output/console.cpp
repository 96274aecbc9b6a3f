// Buffered standard-output sink shared by the whole engine.
#include "platform/output/console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace rurizuvod {
namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

// The calling thread's ConsoleHoldBack, or null.
std::string*& HeldBackHere() {
  static thread_local std::string* held = nullptr;
  return held;
}

class ConsoleSink {
 public:
  ConsoleSink() : interactive_(isatty(STDOUT_FILENO) == 1) {
    try {
      buffer_.reserve(kFlushAt * 2);
      pending_.reserve(kFlushAt * 2);
    } catch (const std::bad_alloc&) {
      // Short of memory from the start: each write buffers what it can (see Write).
    }
  }
  ~ConsoleSink() { Flush(); }

  void Write(std::string_view text) {
    if (std::string* held = HeldBackHere()) {
      held->append(text);
      return;
    }
    bool buffered = true;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (capture_ != nullptr) {
        capture_->append(text);
        return;
      }
      try {
        buffer_.append(text);
        if (buffer_.size() < kFlushAt && !(interactive_ && text.find('\n') != std::string_view::npos)) return;
      } catch (const std::bad_alloc&) {
        buffered = false;
      }
    }
    if (buffered) {
      Flush();
      return;
    }
    // No room to buffer the text: it goes out directly, after what is
    // buffered, so that a report of memory running out is still printed.
    std::lock_guard<std::mutex> writing(writing_);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      pending_.swap(buffer_);
    }
    WriteAll(pending_);
    WriteBytes(text.data(), text.size());
  }

  // Writers append while another thread's flush is in the write call: the
  // buffer is taken out under its lock, and written under the writing lock,
  // which also keeps the bytes on the descriptor in the order they came.
  void Flush() {
    std::lock_guard<std::mutex> writing(writing_);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      pending_.swap(buffer_);
    }
    WriteAll(pending_);
  }

  void SetCapture(std::string* target) {
    std::lock_guard<std::mutex> writing(writing_);
    std::lock_guard<std::mutex> hold(mutex_);
    WriteAll(buffer_);
    capture_ = target;
  }

  void BeginCall() { callsInFlight_.fetch_add(1, std::memory_order_relaxed); }

  // The last call out writes what every call in flight printed. The counter
  // is one chain of read-modify-writes, so that caller sees every byte the
  // earlier leavers appended.
  void EndCall() {
    if (callsInFlight_.fetch_sub(1, std::memory_order_acq_rel) == 1) Flush();
  }

  std::string TakeCapture() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string out;
    if (capture_ != nullptr) out.swap(*capture_);
    return out;
  }

 private:
  // Writes and empties `text`; the caller holds writing_.
  void WriteAll(std::string& text) {
    WriteBytes(text.data(), text.size());
    text.clear();
  }

  void WriteBytes(const char* p, std::size_t left) {
    while (left > 0) {
      ssize_t n = ::write(STDOUT_FILENO, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // standard output is gone; drop the rest
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  std::mutex writing_;  // taken before mutex_ when both are held
  std::mutex mutex_;
  std::string buffer_;
  std::string pending_;  // the bytes being written, guarded by writing_
  std::string* capture_ = nullptr;
  bool interactive_;
  // Changed by every call of every host thread: kept off the lines above.
  alignas(64) std::atomic<int> callsInFlight_{0};
};

ConsoleSink& Sink() {
  static ConsoleSink sink;
  return sink;
}

std::string& CaptureBuffer() {
  static std::string buffer;
  return buffer;
}

}  // namespace

void ConsoleWrite(std::string_view text) { Sink().Write(text); }

void ConsolePrint(const char* format, ...) {
  char local[2048];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(local, sizeof local, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof local) {
    va_end(again);
    Sink().Write(std::string_view(local, static_cast<std::size_t>(n)));
    return;
  }
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, again);
  va_end(again);
  Sink().Write(std::string_view(big.data(), static_cast<std::size_t>(n)));
}

void ConsoleFlush() { Sink().Flush(); }

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

ConsoleCall::ConsoleCall() { Sink().BeginCall(); }

ConsoleCall::~ConsoleCall() { Sink().EndCall(); }

ConsoleCapture::ConsoleCapture() {
  CaptureBuffer().clear();
  Sink().SetCapture(&CaptureBuffer());
}

ConsoleCapture::~ConsoleCapture() { Sink().SetCapture(nullptr); }

std::string ConsoleCapture::Take() { return Sink().TakeCapture(); }

ConsoleHoldBack::ConsoleHoldBack() : outer_(HeldBackHere()) { HeldBackHere() = &held_; }

ConsoleHoldBack::~ConsoleHoldBack() { HeldBackHere() = outer_; }

std::string ConsoleHoldBack::Take() { return std::exchange(held_, {}); }

}  // namespace rurizuvod

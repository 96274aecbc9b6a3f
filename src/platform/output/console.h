// The one sink for every report the system prints: standard output, buffered.
//
// Output is fully buffered when standard output is not a terminal and flushed
// line by line when it is. Nothing is ever written to standard error. Tests
// capture the sink with ConsoleCapture instead of touching file descriptors.
#pragma once

#include <string>
#include <string_view>

namespace rurizuvod {

void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsoleWrite(std::string_view text);
void ConsoleFlush();

// Makes writes to a closed pipe fail with EPIPE instead of ending the process,
// so a program whose reader went away still finishes (and saves) its work;
// the sink then drops what it cannot write. For programs, not for a host.
void IgnoreBrokenPipe();

// One call of a host into the engine, from several threads at once: the
// lines printed during calls are on standard output once the last call in
// flight has returned. A lone call's lines go out when it returns, as with a
// ConsoleFlush there; calls that overlap share one write, so busy threads do
// not take turns at the descriptor after every call. (A full buffer is
// written at once either way.)
class ConsoleCall {
 public:
  ConsoleCall();
  ~ConsoleCall();
  ConsoleCall(const ConsoleCall&) = delete;
  ConsoleCall& operator=(const ConsoleCall&) = delete;
};

// While alive, everything printed goes into this object instead of standard
// output. Captures do not nest.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Returns what was captured so far and empties the capture.
  std::string Take();
};

// While alive, what the calling thread prints is held here instead of going
// to standard output (or a capture); other threads print as before. For
// work whose report lines count only if its result is kept (a dictionary read
// to check it before it replaces the loaded one). Holds on one thread nest:
// the outer one takes over again when the inner one ends.
class ConsoleHoldBack {
 public:
  ConsoleHoldBack();
  ~ConsoleHoldBack();
  ConsoleHoldBack(const ConsoleHoldBack&) = delete;
  ConsoleHoldBack& operator=(const ConsoleHoldBack&) = delete;

  // Returns what was held so far and empties the hold.
  std::string Take();

 private:
  std::string held_;
  std::string* outer_;
};

}  // namespace rurizuvod

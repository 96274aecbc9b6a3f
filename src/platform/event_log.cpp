// Event log entries over syslog(3).
#include "platform/event_log.h"

#include <syslog.h>

#include <mutex>
#include <utility>

#include "base/capture_box.h"

namespace rurizuvod {
namespace {

// A function-local static, built on first use and shared by every capture and writer in the
// process.
CaptureBox<EventLogEntry>& CapturedEntries() {
  static CaptureBox<EventLogEntry> box;
  return box;
}

// openlog/syslog/closelog is one unit: the identity is process-wide.
std::mutex& SyslogMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void WriteEventLogEntry(const char* source, uint32_t eventIdentifier,
                        std::initializer_list<std::string_view> strings) {
  // For eventIdentifier 7 and strings {"a", "b"}, the text is "[7] a: b": the first string follows
  // a space, and each later one follows ": ".
  std::string text(1, '[');
  text.append(std::to_string(eventIdentifier));
  text.push_back(']');
  const char* separator = " ";
  for (std::string_view s : strings) {
    text.append(separator);
    text.append(s);
    separator = ": ";
  }

  EventLogEntry entry{source, std::move(text)};
  // When Offer returns true, the entry is taken and nothing is sent to syslog.
  if (CapturedEntries().Offer(std::move(entry))) return;
  // Each entry opens and closes the log, so each one carries its own source as the identity, with
  // LOG_NDELAY connecting at once.
  std::lock_guard<std::mutex> hold(SyslogMutex());
  ::openlog(source, LOG_NDELAY, LOG_USER);
  ::syslog(LOG_USER | LOG_INFO, "%s", entry.text.c_str());
  ::closelog();
}

// Capture lasts as long as this object: the constructor opens the box and the destructor closes
// it.
EventLogCapture::EventLogCapture() { CapturedEntries().Open(); }

EventLogCapture::~EventLogCapture() { CapturedEntries().Close(); }

std::vector<EventLogEntry> EventLogCapture::Take() { return CapturedEntries().Take(); }

}  // namespace rurizuvod

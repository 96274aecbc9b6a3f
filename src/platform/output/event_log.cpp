// Event log entries over syslog(3).
#include "platform/output/event_log.h"

#include <syslog.h>

#include <utility>

#include "base/capture_box.h"
#include "platform/output/syslog_record.h"

namespace rurizuvod {
namespace {

CaptureBox<EventLogEntry>& CapturedEntries() {
  static CaptureBox<EventLogEntry> box;
  return box;
}

}  // namespace

void WriteEventLogEntry(const char* source, uint32_t eventIdentifier,
                        std::initializer_list<std::string_view> strings) {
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
  if (CapturedEntries().Offer(std::move(entry))) return;
  // Sent as a record of its own: a host's openlog identity stays its own.
  SendSyslogRecord(kSystemLogSocket, LOG_USER | LOG_INFO, source, entry.text);
}

EventLogCapture::EventLogCapture() { CapturedEntries().Open(); }

EventLogCapture::~EventLogCapture() { CapturedEntries().Close(); }

std::vector<EventLogEntry> EventLogCapture::Take() { return CapturedEntries().Take(); }

}  // namespace rurizuvod

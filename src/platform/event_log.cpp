// Event log entries over syslog(3).
#include "platform/event_log.h"

#include <syslog.h>

#include <mutex>
#include <utility>

namespace rurizuvod {
namespace {

struct EventLogState {
  std::mutex mutex;  // openlog/syslog/closelog is one unit: the identity is process-wide
  bool capturing = false;
  std::vector<EventLogEntry> captured;
};

EventLogState& State() {
  static EventLogState state;
  return state;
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

  EventLogState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  if (state.capturing) {
    state.captured.push_back(EventLogEntry{source, std::move(text)});
    return;
  }
  ::openlog(source, LOG_NDELAY, LOG_USER);
  ::syslog(LOG_USER | LOG_INFO, "%s", text.c_str());
  ::closelog();
}

EventLogCapture::EventLogCapture() {
  EventLogState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.captured.clear();
  state.capturing = true;
}

EventLogCapture::~EventLogCapture() {
  EventLogState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.capturing = false;
  state.captured.clear();
}

std::vector<EventLogEntry> EventLogCapture::Take() {
  EventLogState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return std::exchange(state.captured, {});
}

}  // namespace rurizuvod

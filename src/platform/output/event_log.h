// The system event log: one syslog record per entry, sent to the local log
// socket without touching the process's syslog(3) identity.
//
// An entry is written with the source as the record's identity, information
// priority and the user facility. Its text is the event identifier in
// brackets followed by the entry strings joined with ": ", for example
// "[1073741825] first string: second string".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace rurizuvod {

void WriteEventLogEntry(const char* source, uint32_t eventIdentifier,
                        std::initializer_list<std::string_view> strings);

struct EventLogEntry {
  std::string source;
  std::string text;
};

// While alive, entries are kept here instead of going to the system log.
// Captures do not nest.
class EventLogCapture {
 public:
  EventLogCapture();
  ~EventLogCapture();
  EventLogCapture(const EventLogCapture&) = delete;
  EventLogCapture& operator=(const EventLogCapture&) = delete;

  // The entries written so far; empties the capture.
  std::vector<EventLogEntry> Take();
};

}  // namespace rurizuvod

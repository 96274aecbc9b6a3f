// The utility's event-log entry and the seconds clock.
#include "config/event_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>

#include "platform/output/event_log.h"

namespace rurizuvod {
namespace {

// For each case errno is set just before the report, and the one captured entry must carry the
// source "Quorvex" and a text with that number after "error: " and then the message; the EACCES
// case with an empty message ends in "13: " with nothing after it.
TEST(EventReport, EntryCarriesTheLastErrorAndTheMessage) {
  const struct {
    int lastError;
    const char* message;
    const char* text;
  } cases[] = {
      {0, "[-2147467259] Error creating DOM instance",
       "[1073741825] Quorvex Bayesian Utility error: 0: [-2147467259] Error creating DOM instance"},
      {EACCES, "", "[1073741825] Quorvex Bayesian Utility error: 13: "},
  };
  EventLogCapture capture;
  for (const auto& c : cases) {
    errno = c.lastError;
    ReportUtilityEvent(c.message);
    std::vector<EventLogEntry> entries = capture.Take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source, "Quorvex");
    EXPECT_EQ(entries[0].text, c.text);
  }
}

TEST(EventReport, SecondsNowIsTheCalendarTimeLow32Bits) {
  uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  uint32_t now = static_cast<uint32_t>(SecondsNow());
  // Both values are cut to 32 bits, so the unsigned difference allows one tick of the clock
  // between the reads; a result behind time() would wrap to a huge number and fail.
  EXPECT_LE(now - before, 1u);
}

}  // namespace
}  // namespace rurizuvod

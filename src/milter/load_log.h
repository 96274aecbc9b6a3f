// How the milter tells of a dictionary load in syslog: one line, at a
// priority that follows what the load leaves (hostkit::StandingOf): info
// when it went well, warning when the engine scores but something is worth
// telling (no token, read anyway, table full), error when a reload kept the
// dictionary loaded before or nothing can be scored.
#pragma once

#include "rurizuvod/filter.h"

namespace rurizuvod::milter {

int LoadPriority(const FilterLoadReport& report);

// "<what>: <dictionary>: <outcome> (<reason>), <n> tokens" at LoadPriority.
void LogLoad(const char* what, const FilterLoadReport& report);

}  // namespace rurizuvod::milter

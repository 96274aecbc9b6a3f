// The barrier at every C entry point: no exception ever crosses into the
// host, which is C and cannot catch one. One that reaches the barrier is
// reported with one printed line naming the entry point, and the entry point
// gives its failure value instead.
#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "platform/output/console.h"

namespace rurizuvod {

// Prints "<entryPoint> stopped: <why>"; printing that fails in turn (no
// memory for the line) is given up quietly.
inline void ReportEntryPointStop(const char* entryPoint, const char* why) noexcept {
  try {
    ConsolePrint("%s stopped: %s\n", entryPoint, why);
    ConsoleFlush();
  } catch (...) {
  }
}

// Runs body() and gives what it gives, or `failure` when it throws.
template <typename Result, typename Body>
Result GuardEntryPoint(const char* entryPoint, Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    ReportEntryPointStop(entryPoint, "out of memory");
  } catch (const std::exception& error) {
    ReportEntryPointStop(entryPoint, error.what());
  } catch (...) {
    ReportEntryPointStop(entryPoint, "unexpected failure");
  }
  return failure;
}

}  // namespace rurizuvod

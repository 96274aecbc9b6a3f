// The C entry points of librurizuvod_filter.so (see include/rurizuvod/filter.h).
#include <cstring>
#include <memory>
#include <string>

#include "dictionary/filter_host_context.h"
#include "filterhost/entry_guard.h"
#include "filterhost/filter_entry_points.h"
#include "platform/output/console.h"
#include "platform/process/system_mutex.h"
#include "rurizuvod/filter.h"

// Gives each entry point C linkage and default visibility, so the host finds it by its plain name
// even when the library hides its other symbols.
#define RURIZUVOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using rurizuvod::GuardEntryPoint;

// Reports are buffered; a host reading our output line by line should see
// each call's lines when the call returns.
struct FlushOnReturn {
  // Runs as the body unwinds, on return or on a throw, so a failing call's own lines are flushed
  // before the guard prints its stop line.
  ~FlushOnReturn() { rurizuvod::ConsoleFlush(); }
};

// The failure value of the three command entry points, which give 1 for
// everything else.
constexpr int32_t kEntryPointStopped = 0;

}  // namespace

// Each command entry point forwards to the same-named function in rurizuvod, which gives 1; only a
// thrown exception turns the result into 0.
RURIZUVOD_EXPORT int32_t FilterLoad(const char* command, int32_t reserved, char* result,
                                    int32_t* resultLength) {
  return GuardEntryPoint("FilterLoad", kEntryPointStopped, [&] {
    FlushOnReturn flush;
    return rurizuvod::FilterLoad(command, reserved, result, resultLength);
  });
}

RURIZUVOD_EXPORT int32_t FilterCommand(const char* command, int32_t reserved, char* result,
                                       int32_t* resultLength) {
  return GuardEntryPoint("FilterCommand", kEntryPointStopped, [&] {
    // Commands on several host threads share their flushes; a lone command's
    // lines are written when it returns.
    rurizuvod::ConsoleCall call;
    return rurizuvod::FilterCommand(command, reserved, result, resultLength);
  });
}

RURIZUVOD_EXPORT int32_t FilterUnload(const char* command, int32_t reserved, char* result,
                                      int32_t* resultLength) {
  return GuardEntryPoint("FilterUnload", kEntryPointStopped, [&] {
    FlushOnReturn flush;
    return rurizuvod::FilterUnload(command, reserved, result, resultLength);
  });
}

RURIZUVOD_EXPORT int32_t FilterLoadOutcome(FilterLoadReport* report) {
  // The latest outcome is copied out under its own lock, so a load recording its outcome on
  // another thread is seen whole or not at all.
  return GuardEntryPoint("FilterLoadOutcome", 0, [&]() -> int32_t {
    if (report == nullptr) return 0;
    rurizuvod::FillLoadReport(rurizuvod::LatestLoadOutcome(), report);
    return 1;
  });
}

// The reason is kept per thread, so this reports only the calling thread's latest FilterScore.
RURIZUVOD_EXPORT int32_t FilterScoreFailure(char* reason, int32_t reasonSize) {
  return GuardEntryPoint("FilterScoreFailure", 0, [&]() -> int32_t {
    if (reason == nullptr || reasonSize < 1) return 0;
    const std::string& why = rurizuvod::LatestScoreFailure();
    // reasonSize is at least 1 here, so room cannot wrap; with reasonSize 8 and a 20-character
    // reason, room is 7, seven bytes are copied and reason[7] ends the text.
    const std::size_t room = static_cast<std::size_t>(reasonSize) - 1;
    const std::size_t length = why.size() < room ? why.size() : room;
    std::memcpy(reason, why.data(), length);
    reason[length] = '\0';
    return 1;
  });
}

// Both values are stored atomically; FilterScore reads stampHeader per message and stamps only
// when it is exactly 1.
RURIZUVOD_EXPORT void FilterSetHostContext(int32_t stampHeader, void* dictionaryMutex) {
  // The lambda's 0 is dropped; the guard only keeps exceptions from reaching the host.
  GuardEntryPoint("FilterSetHostContext", 0, [&] {
    rurizuvod::HostContext().stampHeader.store(stampHeader);
    rurizuvod::HostContext().dictionaryMutex.store(dictionaryMutex);
    return 0;
  });
}

RURIZUVOD_EXPORT void* FilterCreateMutex(const char* name) {
  return GuardEntryPoint("FilterCreateMutex", static_cast<void*>(nullptr), [&]() -> void* {
    // A null or empty name gives an unnamed private mutex; any other name opens the named mutex or
    // creates it.
    std::unique_ptr<rurizuvod::SystemMutex> mutex = (name == nullptr || *name == '\0')
                                                        ? rurizuvod::SystemMutex::CreatePrivate()
                                                        : rurizuvod::SystemMutex::OpenOrCreateNamed(name);
    // Ownership passes to the host until FilterDestroyMutex.
    return mutex.release();
  });
}

RURIZUVOD_EXPORT int32_t FilterLockMutex(void* mutex, int32_t waitMilliseconds) {
  return GuardEntryPoint("FilterLockMutex", 0, [&]() -> int32_t {
    if (mutex == nullptr) return 0;
    // Wait's result is handed back as it stands; a null handle gives 0 without waiting.
    return static_cast<rurizuvod::SystemMutex*>(mutex)->Wait(waitMilliseconds);
  });
}

RURIZUVOD_EXPORT int32_t FilterUnlockMutex(void* mutex) {
  return GuardEntryPoint("FilterUnlockMutex", 0, [&]() -> int32_t {
    if (mutex == nullptr) return 0;
    return static_cast<rurizuvod::SystemMutex*>(mutex)->Release() ? 1 : 0;
  });
}

RURIZUVOD_EXPORT void FilterDestroyMutex(void* mutex) {
  // A null handle deletes nothing; any other must come from FilterCreateMutex and be destroyed
  // only once.
  GuardEntryPoint("FilterDestroyMutex", 0, [&] {
    // Takes back the ownership FilterCreateMutex handed out.
    std::unique_ptr<rurizuvod::SystemMutex> owned(static_cast<rurizuvod::SystemMutex*>(mutex));
    return 0;
  });
}

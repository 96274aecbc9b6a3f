// Writing double words to the registry store: the signal flags, the
// dictionary counters and the one-time warning of a failed counter write.
#include <atomic>
#include <mutex>
#include <utility>

#include "config/filter_settings.h"
#include "config/registry_access.h"
#include "platform/fixed_text.h"
#include "platform/registry_store.h"

namespace rurizuvod {
namespace {

struct TraceState {
  std::mutex mutex;
  bool capturing = false;
  std::vector<std::string> captured;
};

TraceState& Trace() {
  static TraceState state;
  return state;
}

}  // namespace

int32_t WriteRegistryDword(const char* keyPath, const char* valueName, int32_t value,
                           std::string* errorText) {
  uint32_t bits = static_cast<uint32_t>(value);
  char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return WriteRegistryValue(keyPath, valueName, kRegDword, std::string_view(bytes, 4), errorText);
}

int32_t SetRegistryDword(const char* keyPath, const char* valueName, int32_t value) {
  std::string scratch;
  return WriteRegistryDword(keyPath, valueName, value, &scratch) == 0 ? 1 : 0;
}

int32_t RequestReload() {
  SetRegistryDword(kFilterKey, "Bayesian-Reload", 1);
  return 1;
}

int32_t PublishCounter(const char* keyPath, const char* valueName, int32_t value) {
  if (Settings().reportingMode == 0) return 1;
  std::string scratch;
  if (WriteRegistryDword(keyPath, valueName, value, &scratch) == 0) return 1;
  // Host threads may fail at the same moment; only the one that raises the
  // flag composes the warning.
  if (std::atomic_ref<int32_t>(CounterWarningGiven()).exchange(1) == 0) {
    FixedText<1024> warning;
    warning.Format(
        "QV-IXXXX: Unable to save queue statistics for service. The service account may not have "
        "permission to write to the registry path %s, item %s\n",
        keyPath, valueName);
    DebugTrace(warning.c_str());
  }
  return 1;
}

int32_t& CounterWarningGiven() {
  alignas(std::atomic_ref<int32_t>::required_alignment) static int32_t given = 0;
  return given;
}

void DebugTrace(const char* text) {
  TraceState& state = Trace();
  std::lock_guard<std::mutex> hold(state.mutex);
  if (state.capturing) state.captured.emplace_back(text != nullptr ? text : "");
}

DebugTraceCapture::DebugTraceCapture() {
  TraceState& state = Trace();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.captured.clear();
  state.capturing = true;
}

DebugTraceCapture::~DebugTraceCapture() {
  TraceState& state = Trace();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.capturing = false;
  state.captured.clear();
}

std::vector<std::string> DebugTraceCapture::Take() {
  TraceState& state = Trace();
  std::lock_guard<std::mutex> hold(state.mutex);
  return std::exchange(state.captured, {});
}

}  // namespace rurizuvod

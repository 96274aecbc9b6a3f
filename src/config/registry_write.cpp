// Writing double words to the registry store: the signal flags, the
// dictionary counters and the one-time warning of a failed counter write.
#include "config/registry_write.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "base/capture_box.h"
#include "base/fixed_text.h"
#include "config/filter_settings.h"
#include "config/registry_read.h"
#include "platform/stores/registry_store.h"

namespace rurizuvod {
namespace {

CaptureBox<std::string>& TraceBox() {
  static CaptureBox<std::string> box;
  return box;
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
  // A counter that holds the value already is left alone: a host that loads
  // the dictionary for every message (the pipe filter) would otherwise
  // rewrite and sync the whole store twice per message.
  int32_t stored = value ^ 1;
  ReadRegistryDword(keyPath, valueName, &stored);
  if (stored == value) return 1;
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

void DebugTrace(const char* text) { TraceBox().Offer(text != nullptr ? std::string(text) : std::string()); }

DebugTraceCapture::DebugTraceCapture() { TraceBox().Open(); }

DebugTraceCapture::~DebugTraceCapture() { TraceBox().Close(); }

std::vector<std::string> DebugTraceCapture::Take() { return TraceBox().Take(); }

}  // namespace rurizuvod

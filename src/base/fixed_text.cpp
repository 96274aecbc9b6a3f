// Bounded formatting helpers behind FixedText.
#include "base/fixed_text.h"

namespace rurizuvod {

// vsnprintf returns the length the whole result would need, so it fits only when that is below
// size: size 8 with eight characters gives 8, false, and out keeps seven.
bool FormatBoundedV(char* out, std::size_t size, const char* format, va_list args) {
  if (size == 0) return false;
  int n = std::vsnprintf(out, size, format, args);
  if (n < 0) {
    out[0] = '\0';
    return false;
  }
  return static_cast<std::size_t>(n) < size;
}

bool FormatBounded(char* out, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool whole = FormatBoundedV(out, size, format, args);
  va_end(args);
  return whole;
}

}  // namespace rurizuvod

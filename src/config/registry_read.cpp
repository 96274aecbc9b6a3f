// Reading single values from the local-machine registry store, and the
// product-key redirection of string reads.
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "config/registry_read.h"
#include "base/ascii_case.h"
#include "platform/registry_store.h"

namespace rurizuvod {
namespace {

constexpr const char* kProductKey = "Software\\Quorvex";
constexpr const char* kRedirectedProductKey = "Software\\Wow6432Node\\Quorvex";

// The shared body of both string reads: a scratch area of `scratchSize`
// bytes, a query with room for `room` bytes, and the text copied out only
// when it fits `buffer` with its terminator.
int32_t ReadStringValue(const char* keyPath, const char* valueName, char* buffer, std::size_t size,
                        std::size_t scratchSize, std::size_t room) {
  std::vector<char> scratch;
  try {
    scratch.assign(scratchSize, '\0');
  } catch (const std::bad_alloc&) {
    return 0;  // no scratch area: the buffer is not touched
  } catch (const std::length_error&) {
    return 0;
  }

  RegistryKeyHandle key;
  if (!key.Open(keyPath)) {
    buffer[0] = '\0';
    return 0;
  }
  std::size_t length = 0;
  if (!key.QueryValue(valueName, nullptr, scratch.data(), room, &length) || length == 0) {
    buffer[0] = '\0';
    return 0;
  }
  // The text runs to the first zero byte, or through every byte returned.
  const void* zero = std::memchr(scratch.data(), '\0', length);
  std::size_t textLength =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - scratch.data())
                      : length;
  if (textLength > size - 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, scratch.data(), textLength);
  buffer[textLength] = '\0';
  return 1;
}

}  // namespace

int32_t RedirectRegistryPath(std::string* keyPath) {
  const char* found = FindNoCase(keyPath->c_str(), kProductKey);
  if (found == nullptr) return 0;
  keyPath->replace(static_cast<std::size_t>(found - keyPath->c_str()), std::strlen(kProductKey),
                   kRedirectedProductKey);
  return 1;
}

int32_t ReadRegistryString(const char* keyPath, const char* valueName, char* buffer,
                           std::size_t size) {
  if (size == 0) return 0;
  std::string path = keyPath != nullptr ? keyPath : "";
  RedirectRegistryPath(&path);
  // One byte beyond the room keeps a text without terminator measurable.
  if (size == SIZE_MAX) return 0;
  return ReadStringValue(path.c_str(), valueName, buffer, size, size + 1, size);
}

int32_t ReadRegistryStringAsIs(const char* keyPath, const char* valueName, char* buffer,
                               std::size_t size) {
  if (size == 0) return 0;
  return ReadStringValue(keyPath, valueName, buffer, size, size, size - 1);
}

int32_t ReadRegistryDword(const char* keyPath, const char* valueName, int32_t* result) {
  if (keyPath == nullptr || *keyPath == '\0') return 0;
  RegistryKeyHandle key;
  if (!key.Open(keyPath)) return 0;
  unsigned char bytes[4] = {0, 0, 0, 0};
  if (!key.QueryValue(valueName, nullptr, bytes, sizeof bytes, nullptr)) return 0;
  // Little-endian; a shorter value leaves the high bytes zero.
  uint32_t value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                   (static_cast<uint32_t>(bytes[2]) << 16) |
                   (static_cast<uint32_t>(bytes[3]) << 24);
  *result = static_cast<int32_t>(value);
  return 1;
}

}  // namespace rurizuvod

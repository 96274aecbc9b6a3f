// Reading single values from the local-machine registry store, and the
// product-key redirection of string reads.
#include "config/registry_read.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii_case.h"
#include "platform/stores/registry_store.h"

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
      zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - scratch.data()) : length;
  if (textLength > size - 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, scratch.data(), textLength);
  buffer[textLength] = '\0';
  return 1;
}

// What one thread last read of one value, and from which store version.
struct RememberedDword {
  std::string keyPath;
  std::string valueName;
  RegistryStoreVersion version;  // the one `found` and `value` were read from
  RegistryStoreVersion latest;   // scratch for the check, kept to reuse its text
  bool valid = false;
  int32_t found = 0;
  int32_t value = 0;
};

// The calling thread's remembered values. Threads share nothing here, so a
// check costs no lock and writes no shared cache line. Callers read a few
// fixed values; an unexpected variety of them only empties the list.
std::vector<RememberedDword>& RememberedDwords() {
  thread_local std::vector<RememberedDword> remembered;
  return remembered;
}

constexpr std::size_t kRememberedDwordsMax = 16;

RememberedDword& RememberedFor(const char* keyPath, const char* valueName) {
  std::vector<RememberedDword>& remembered = RememberedDwords();
  for (RememberedDword& entry : remembered) {
    if (entry.keyPath == keyPath && entry.valueName == valueName) return entry;
  }
  if (remembered.size() >= kRememberedDwordsMax) remembered.clear();
  RememberedDword& entry = remembered.emplace_back();
  entry.keyPath = keyPath;
  entry.valueName = valueName;
  return entry;
}

}  // namespace

int32_t RedirectRegistryPath(std::string* keyPath) {
  const char* found = FindNoCase(keyPath->c_str(), kProductKey);
  if (found == nullptr) return 0;
  keyPath->replace(static_cast<std::size_t>(found - keyPath->c_str()), std::strlen(kProductKey),
                   kRedirectedProductKey);
  return 1;
}

int32_t ReadRegistryString(const char* keyPath, const char* valueName, char* buffer, std::size_t size) {
  if (size == 0) return 0;
  std::string path = keyPath != nullptr ? keyPath : "";
  RedirectRegistryPath(&path);
  // One byte beyond the room keeps a text without terminator measurable.
  if (size == SIZE_MAX) return 0;
  return ReadStringValue(path.c_str(), valueName, buffer, size, size + 1, size);
}

int32_t ReadRegistryStringAsIs(const char* keyPath, const char* valueName, char* buffer, std::size_t size) {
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
                   (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  *result = static_cast<int32_t>(value);
  return 1;
}

int32_t ReadRegistryDwordWhenChanged(const char* keyPath, const char* valueName, int32_t* result) {
  if (keyPath == nullptr || *keyPath == '\0' || valueName == nullptr) {
    return ReadRegistryDword(keyPath, valueName, result);
  }
  RememberedDword& entry = RememberedFor(keyPath, valueName);
  // The version is taken before the value is read: a change in between makes
  // the next check read again rather than keep a stale value.
  TakeRegistryStoreVersion(&entry.latest);
  if (!entry.valid || !(entry.latest == entry.version)) {
    int32_t value = 0;
    entry.found = ReadRegistryDword(keyPath, valueName, &value);
    entry.value = value;
    std::swap(entry.version, entry.latest);
    entry.valid = true;
  }
  if (entry.found == 1) *result = entry.value;
  return entry.found;
}

}  // namespace rurizuvod

// Reading single values of the local-machine registry store, with the
// key-path redirection to the Wow6432Node branch. Returns 1 on success, 0 on
// failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rurizuvod {

// Reads a string value into `buffer` (size bytes). Key path redirected.
int32_t ReadRegistryString(const char* keyPath, const char* valueName, char* buffer, std::size_t size);
// The same without redirection and with room for size-1 bytes.
int32_t ReadRegistryStringAsIs(const char* keyPath, const char* valueName, char* buffer, std::size_t size);
// Reads a 32-bit value; on failure `result` is left as it was.
int32_t ReadRegistryDword(const char* keyPath, const char* valueName, int32_t* result);

// ReadRegistryDword for a value read again and again, such as a flag checked
// at every message: each thread keeps what it last read of the value and
// reads the store again only when the store has changed since (one stat when
// it has not). Same results as ReadRegistryDword.
int32_t ReadRegistryDwordWhenChanged(const char* keyPath, const char* valueName, int32_t* result);

// Rewrites the first "Software\\Quorvex" (any case) to the Wow6432Node
// branch; returns the number of rewrites (0 or 1).
int32_t RedirectRegistryPath(std::string* keyPath);

}  // namespace rurizuvod

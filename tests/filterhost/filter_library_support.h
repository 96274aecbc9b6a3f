// The filter library as a host loads it: opened with dlopen, its C entry
// points found by name.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <memory>

namespace rurizuvod::testing {

using EntryPoint = int32_t (*)(const char*, int32_t, char*, int32_t*);

struct LibraryCloser {
  void operator()(void* library) const { ::dlclose(library); }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

// The library built beside the tests, or null (dlerror() says why).
inline LibraryHandle OpenFilterLibrary() {
  return LibraryHandle(::dlopen(RURIZUVOD_FILTER_LIBRARY, RTLD_NOW | RTLD_LOCAL));
}

// The entry point called `name`, or null.
inline EntryPoint FindEntryPoint(const LibraryHandle& library, const char* name) {
  return reinterpret_cast<EntryPoint>(::dlsym(library.get(), name));
}

}  // namespace rurizuvod::testing

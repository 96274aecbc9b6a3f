// The Public Suffix List of libpsl, opened once per process on first use.
#include "platform/text/public_suffix.h"

#include <dlfcn.h>
#include <libpsl.h>
#include <syslog.h>

namespace rurizuvod {
namespace {

constexpr const char* kPslLibrary = "libpsl.so.5";

// Opens libpsl once (thread-safe through the function-local static) and
// keeps it to the process's end.
class PslLibrary {
 public:
  PslLibrary() {
    void* library = dlopen(kPslLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library != nullptr) {
      auto* builtin = reinterpret_cast<const psl_ctx_t* (*)()>(dlsym(library, "psl_builtin"));
      registrable_ = reinterpret_cast<const char* (*)(const psl_ctx_t*, const char*)>(
          dlsym(library, "psl_registrable_domain"));
      list_ = builtin != nullptr ? builtin() : nullptr;
    }
    if (list_ == nullptr || registrable_ == nullptr) {
      const char* why = dlerror();
      ::syslog(LOG_ERR, "The public suffix library %s could not be used (install the libpsl5 package): %s",
               kPslLibrary, why != nullptr ? why : "it holds no built-in list");
      list_ = nullptr;
    }
  }

  const char* Registrable(const char* host) const {
    return list_ != nullptr ? registrable_(list_, host) : nullptr;
  }

 private:
  const psl_ctx_t* list_ = nullptr;
  const char* (*registrable_)(const psl_ctx_t*, const char*) = nullptr;
};

}  // namespace

const char* RegistrableDomain(const char* host) {
  static const PslLibrary library;
  return library.Registrable(host);
}

}  // namespace rurizuvod

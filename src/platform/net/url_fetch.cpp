// http(s) document fetching on libcurl, bounded in time, size and redirects.
// libcurl is opened at the first fetch, not linked: the programs then start
// without loading the many libraries it pulls in.
#include "platform/net/url_fetch.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <syslog.h>

#include <memory>
#include <string_view>

#include "base/ascii_case.h"
#include "base/fixed_text.h"

namespace rurizuvod {

namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";
constexpr const char* kCurlPackage = "libcurl4";  // the Debian package that holds it

// The libcurl functions the fetch uses, found in the library at first use.
struct CurlApi {
  CURLcode (*globalInit)(long);
  void (*globalCleanup)();
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL*);
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyPerform)(CURL*);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  const char* (*easyStrerror)(CURLcode);
};

template <typename Function>
bool FindSymbol(void* library, const char* name, Function*& function) {
  function = reinterpret_cast<Function*>(dlsym(library, name));
  return function != nullptr;
}

// Opens libcurl and runs its one global initialisation, once per process
// (thread-safe through the function-local static). The library is never
// unloaded: its thread-local data (and that of the TLS libraries it pulls in)
// must outlive every thread that touched it, up to the process's end.
class CurlLibrary {
 public:
  CurlLibrary() {
    library_ = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library_ == nullptr) {
      const char* why = dlerror();
      // The package only recommends libcurl, so name what to install, on the
      // report and in syslog (a daemon's report may go nowhere).
      problem_ = std::string("The transfer library ") + kCurlLibrary + " could not be loaded (install the " +
                 kCurlPackage + " package)" + (why != nullptr ? std::string(": ") + why : std::string());
      ::syslog(LOG_ERR, "%s", problem_.c_str());
      return;
    }
    bool found = FindSymbol(library_, "curl_global_init", api_.globalInit) &&
                 FindSymbol(library_, "curl_global_cleanup", api_.globalCleanup) &&
                 FindSymbol(library_, "curl_easy_init", api_.easyInit) &&
                 FindSymbol(library_, "curl_easy_cleanup", api_.easyCleanup) &&
                 FindSymbol(library_, "curl_easy_setopt", api_.easySetopt) &&
                 FindSymbol(library_, "curl_easy_perform", api_.easyPerform) &&
                 FindSymbol(library_, "curl_easy_getinfo", api_.easyGetinfo) &&
                 FindSymbol(library_, "curl_easy_strerror", api_.easyStrerror);
    if (!found) {
      problem_ = std::string("The transfer library ") + kCurlLibrary + " lacks a needed function";
      return;
    }
    initialised_ = api_.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised_) problem_ = "The transfer library could not start";
  }
  ~CurlLibrary() {
    if (initialised_) api_.globalCleanup();
    if (library_ != nullptr) dlclose(library_);
  }
  CurlLibrary(const CurlLibrary&) = delete;
  CurlLibrary& operator=(const CurlLibrary&) = delete;

  // The functions, or null with problem() saying why.
  const CurlApi* api() const { return initialised_ ? &api_ : nullptr; }
  const std::string& problem() const { return problem_; }

 private:
  void* library_ = nullptr;
  CurlApi api_{};
  bool initialised_ = false;
  std::string problem_;
};

const CurlLibrary& Curl() {
  static CurlLibrary library;
  return library;
}

struct EasyDeleter {
  void (*cleanup)(CURL*);
  void operator()(CURL* handle) const { cleanup(handle); }
};

struct Sink {
  std::string* body;
  std::size_t maxBytes;
  bool tooLarge = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (bytes > sink->maxBytes - sink->body->size()) {
    sink->tooLarge = true;
    return 0;  // makes libcurl stop the transfer with a write error
  }
  sink->body->append(data, bytes);
  return bytes;
}

bool Fail(FetchError error, std::string reason, std::string* body, FetchFailure* failure) {
  body->clear();
  failure->error = error;
  failure->reason = std::move(reason);
  return false;
}

}  // namespace

std::string TooLargeReason(std::size_t maxBytes) {
  FixedText<96> reason;
  reason.Format("The document is larger than %zu bytes", maxBytes);
  return std::string(reason.view());
}

bool IsHttpAddress(const char* path) {
  return path != nullptr && (StartsWithNoCase(path, "http://") || StartsWithNoCase(path, "https://"));
}

bool FetchUrl(const char* url, const FetchLimits& limits, std::string* body, FetchFailure* failure) {
  body->clear();
  if (!IsHttpAddress(url))
    return Fail(FetchError::kNotAnAddress, "Not an http or https address", body, failure);
  const CurlApi* api = Curl().api();
  if (api == nullptr) return Fail(FetchError::kNoTransport, Curl().problem(), body, failure);
  std::unique_ptr<CURL, EasyDeleter> handle(api->easyInit(), EasyDeleter{api->easyCleanup});
  if (!handle) return Fail(FetchError::kNoTransport, "The transfer library could not start", body, failure);
  CURL* curl = handle.get();

  Sink sink{body, limits.maxBytes};
  char errorText[CURL_ERROR_SIZE] = {};
  api->easySetopt(curl, CURLOPT_URL, url);
  api->easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  api->easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api->easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api->easySetopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
  api->easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  api->easySetopt(curl, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
  api->easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  api->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);  // timeouts without SIGALRM, safe in threads
  api->easySetopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  api->easySetopt(curl, CURLOPT_WRITEDATA, &sink);
  api->easySetopt(curl, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode result = api->easyPerform(curl);
  if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    return Fail(FetchError::kTooLarge, TooLargeReason(limits.maxBytes), body, failure);
  }
  if (result != CURLE_OK) {
    std::string reason = errorText[0] != '\0' ? errorText : api->easyStrerror(result);
    switch (result) {
      case CURLE_OPERATION_TIMEDOUT:
        return Fail(FetchError::kTimedOut, std::move(reason), body, failure);
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
        return Fail(FetchError::kUnreachable, std::move(reason), body, failure);
      default:
        return Fail(FetchError::kTransferFailed, std::move(reason), body, failure);
    }
  }
  long status = 0;
  api->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {
    FixedText<64> reason;
    reason.Format("HTTP status %ld", status);
    return Fail(FetchError::kHttpStatus, std::string(reason.view()), body, failure);
  }
  return true;
}

}  // namespace rurizuvod

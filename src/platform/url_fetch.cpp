// http(s) document fetching on libcurl, bounded in time, size and redirects.
#include "platform/url_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "base/ascii_case.h"
#include "base/fixed_text.h"

namespace rurizuvod {

namespace {

// libcurl wants one global initialisation before any handle, done here once
// per process (thread-safe through the function-local static).
bool CurlReady() {
  // The static is built once per process, so a failed global initialisation stays failed: ready
  // remains false and every later fetch fails without trying again, while cleanup at exit runs
  // only after a successful start.
  struct GlobalCurl {
    bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    ~GlobalCurl() {
      if (ready) curl_global_cleanup();
    }
  };
  static GlobalCurl global;
  return global.ready;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Handed to WriteBody through CURLOPT_WRITEDATA; tooLarge tells the size cap's own refusal apart
// from any other write error.
struct Sink {
  std::string* body;
  std::size_t maxBytes;
  bool tooLarge = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  // Written as a subtraction so that size() + bytes cannot overflow; body never passes maxBytes,
  // so it cannot underflow either. With maxBytes 100, 90 bytes held and a 20-byte chunk, 20 > 10
  // refuses the chunk.
  if (bytes > sink->maxBytes - sink->body->size()) {
    sink->tooLarge = true;
    return 0;  // makes libcurl stop the transfer with a write error
  }
  sink->body->append(data, bytes);
  return bytes;
}

// Clears the body so a partly received document never reaches the caller, and returns false so
// each failure path can return its result directly.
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
  if (!IsHttpAddress(url)) return Fail(FetchError::kNotAnAddress, "Not an http or https address", body, failure);
  if (!CurlReady()) return Fail(FetchError::kNoTransport, "The transfer library could not start", body, failure);
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return Fail(FetchError::kNoTransport, "The transfer library could not start", body, failure);
  CURL* curl = handle.get();

  Sink sink{body, limits.maxBytes};
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url);
  // Redirects are limited to the same two schemes, so a Location header cannot lead the transfer
  // to any other protocol.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
  // This rejects a document early when its announced size exceeds the cap; WriteBody catches
  // documents whose size is not announced.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // timeouts without SIGALRM, safe in threads
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode result = curl_easy_perform(curl);
  // Checked before the result code, because WriteBody's refusal surfaces as a write error, which
  // the switch would otherwise report as kTransferFailed.
  if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    return Fail(FetchError::kTooLarge, TooLargeReason(limits.maxBytes), body, failure);
  }
  if (result != CURLE_OK) {
    // Prefers libcurl's detailed message in errorText, falling back to the generic text for the
    // code.
    std::string reason = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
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
  // A completed transfer with a status outside 2xx still fails: a 404, for example, gives "HTTP
  // status 404".
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {
    FixedText<64> reason;
    reason.Format("HTTP status %ld", status);
    return Fail(FetchError::kHttpStatus, std::string(reason.view()), body, failure);
  }
  return true;
}

}  // namespace rurizuvod

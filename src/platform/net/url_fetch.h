// Fetching a document body from an http:// or https:// address.
//
// Contract: only the http and https schemes are used, for the first request
// and for every redirect; at most `maxRedirects` redirects are followed; the
// connection must open within `connectTimeoutMs` and the whole transfer end
// within `totalTimeoutMs`; a body longer than `maxBytes` is refused; an HTTP
// status outside 200-299 is a failure. Failures carry what went wrong with the
// transport and a reason that never repeats the address, which may hold a
// user name and password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rurizuvod {

struct FetchLimits {
  std::size_t maxBytes = 64u * 1024u * 1024u;
  long connectTimeoutMs = 10000;
  long totalTimeoutMs = 60000;
  long maxRedirects = 5;
};

// What ended a fetch that brought no document.
enum class FetchError {
  kNone,
  kNotAnAddress,    // not an http or https address
  kNoTransport,     // the transfer library could not start
  kTooLarge,        // the body is longer than maxBytes
  kTimedOut,        // no connection or no end within the time limits
  kUnreachable,     // the host or proxy name did not resolve, or no connection
  kTransferFailed,  // any other transfer failure (redirects, schemes, resets)
  kHttpStatus,      // the server answered with a status outside 200-299
};

struct FetchFailure {
  FetchError error = FetchError::kNone;
  std::string reason;
};

// True when `path` begins with "http://" or "https://", in any letter case.
bool IsHttpAddress(const char* path);

// Fetches the body at `url` into *body. Returns false with *failure filled
// (and *body emptied) when the transfer failed or was refused.
bool FetchUrl(const char* url, const FetchLimits& limits, std::string* body, FetchFailure* failure);

// The reason given for a document longer than maxBytes, wherever it comes from.
std::string TooLargeReason(std::size_t maxBytes);

}  // namespace rurizuvod

// Fetching a document body from an http:// or https:// address.
//
// Contract: only the http and https schemes are used, for the first request
// and for every redirect; at most `maxRedirects` redirects are followed; the
// connection must open within `connectTimeoutMs` and the whole transfer end
// within `totalTimeoutMs`; a body longer than `maxBytes` is refused; an HTTP
// status of 400 or above is a failure. Failures carry a service result code
// (persistence/xml_error.h) and a reason that never repeats the address, which
// may hold a user name and password.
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

struct FetchFailure {
  uint32_t code = 0;
  std::string reason;
};

// True when `path` begins with "http://" or "https://", in any letter case.
bool IsHttpAddress(const char* path);

// Fetches the body at `url` into *body. Returns false with *failure filled
// (and *body emptied) when the transfer failed or was refused.
bool FetchUrl(const char* url, const FetchLimits& limits, std::string* body, FetchFailure* failure);

}  // namespace rurizuvod

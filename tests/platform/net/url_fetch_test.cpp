// Fetching documents from http addresses: limits, errors, redirects.
#include "platform/net/url_fetch.h"

#include <gtest/gtest.h>

#include "support/http_test_server.h"

namespace rurizuvod {
namespace {

using testing::HttpReply;
using testing::HttpTestServer;

// This is the body the test server sends; a successful fetch must return it byte for byte,
// including after the redirect from /moved.xml.
const char kDocument[] =
    "<ELEMENTS><ENTRIES W=\"30\" B=\"12\"><E W=\"0\" B=\"7\">winner</E></ENTRIES></ELEMENTS>";

// Half-second connect and total timeouts keep the silent-server case quick while still giving
// local replies time to arrive.
FetchLimits ShortLimits() {
  FetchLimits limits;
  limits.connectTimeoutMs = 500;
  limits.totalTimeoutMs = 500;
  return limits;
}

// The scheme matches regardless of case and must be followed by "://"; a null or empty path is not
// an address.
TEST(UrlFetch, RecognisesAddresses) {
  struct Case {
    const char* path;
    bool address;
  };
  const Case cases[] = {
      {"http://host/d.xml", true}, {"HTTPS://host/d.xml", true}, {"HtTp://x", true}, {"http:/x", false},
      {"ftp://host/d.xml", false}, {"/var/http://x", false},     {"", false},        {nullptr, false}};
  for (const Case& c : cases) EXPECT_EQ(IsHttpAddress(c.path), c.address) << (c.path ? c.path : "null");
}

TEST(UrlFetch, OutcomesByServerReply) {
  // Each route gives a status, a body and a redirect target; /missing.xml has no route, and the
  // cases expect the server to answer it with 404.
  HttpTestServer server({
      {"/dict.xml", {200, kDocument, ""}},
      {"/moved.xml", {302, "", "/dict.xml"}},
      {"/loop.xml", {302, "", "/loop.xml"}},
      {"/broken.xml", {500, "oops", ""}},
      {"/elsewhere.xml", {302, "", "file:///etc/passwd"}},
      {"/big.xml", {200, std::string(4096, 'x'), ""}},
  });
  struct Case {
    std::string path;
    bool fetched;
    FetchError error;
    std::string reason;  // start of the reason
  };
  const Case cases[] = {
      {"/dict.xml", true, FetchError::kNone, ""},
      {"/moved.xml", true, FetchError::kNone, ""},
      {"/missing.xml", false, FetchError::kHttpStatus, "HTTP status 404"},
      {"/broken.xml", false, FetchError::kHttpStatus, "HTTP status 500"},
      {"/loop.xml", false, FetchError::kTransferFailed, "Maximum (5) redirects followed"},
      {"/elsewhere.xml", false, FetchError::kTransferFailed, ""},
      {"/big.xml", false, FetchError::kTooLarge, "The document is larger than 1024 bytes"},
  };
  FetchLimits limits = ShortLimits();
  // A 1024-byte cap is below the 4096-byte body of /big.xml, so that fetch must fail as too large.
  limits.maxBytes = 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Starting the body as "stale" shows that any failed fetch leaves it empty.
    std::string body = "stale";
    FetchFailure failure;
    EXPECT_EQ(FetchUrl(server.Url(c.path).c_str(), limits, &body, &failure), c.fetched);
    if (c.fetched) {
      EXPECT_EQ(body, kDocument);
    } else {
      EXPECT_EQ(body, "");
      EXPECT_EQ(failure.error, c.error);
      EXPECT_EQ(failure.reason.substr(0, c.reason.size()), c.reason);
    }
  }
}

TEST(UrlFetch, ServersThatDoNotAnswer) {
  testing::SilentServer silent;
  // Nothing listens on an unused port, so the fetch is unreachable, whereas the silent server
  // accepts the connection but never replies, so that fetch times out.
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/d.xml";
  std::string body;
  FetchFailure failure;
  EXPECT_FALSE(FetchUrl(silent.Url("/d.xml").c_str(), ShortLimits(), &body, &failure));
  EXPECT_EQ(failure.error, FetchError::kTimedOut);
  EXPECT_FALSE(FetchUrl(closed.c_str(), ShortLimits(), &body, &failure));
  EXPECT_EQ(failure.error, FetchError::kUnreachable);
}

TEST(UrlFetch, ReasonsNeverRepeatCredentials) {
  HttpTestServer server({});
  std::string url = server.Url("/missing.xml");
  url.replace(0, 7, "http://admin:s3cret@");
  std::string body;
  FetchFailure failure;
  EXPECT_FALSE(FetchUrl(url.c_str(), ShortLimits(), &body, &failure));
  EXPECT_EQ(failure.reason.find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace rurizuvod

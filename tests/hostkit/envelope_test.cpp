// The envelope file's text, as the engine's automatic training reads it.
#include "hostkit/envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rurizuvod::hostkit {
namespace {

TEST(Envelope, HoldsTheMarkersTheEngineReads) {
  EXPECT_EQ(EnvelopeText("a@x.test", {"b@y.test", "c@z.test"}, true),
            "Sender=a@x.test\r\nRecipients=b@y.test,c@z.test\r\nAuthenticationStatus=1\r\n");
  EXPECT_EQ(EnvelopeText("", {}, false), "Sender=\r\nRecipients=\r\nAuthenticationStatus=0\r\n");

  struct Case {
    const char* given;
    const char* address;
  } const addresses[] = {
      {"<a@x.test>", "a@x.test"}, {"<>", ""}, {"a@x.test", "a@x.test"}, {"<", "<"}, {"", ""}};
  for (const Case& c : addresses) EXPECT_EQ(EnvelopeAddress(c.given), c.address) << c.given;
}

}  // namespace
}  // namespace rurizuvod::hostkit

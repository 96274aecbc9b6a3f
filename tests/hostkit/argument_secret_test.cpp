// A password on the command line is blanked in place; nothing else changes.
#include "hostkit/argument_secret.h"

#include <gtest/gtest.h>

#include <string>

namespace rurizuvod::hostkit {
namespace {

TEST(ArgumentSecretTest, BlanksOnlyTheAddressPassword) {
  const struct {
    const char* argument;
    const char* listed;
  } cases[] = {
      {"redis://:s3cret@10.0.0.5/0", "redis://:******@10.0.0.5/0"},
      {"REDIS+UNIX://filter:p@ss@/run/r.sock", "REDIS+UNIX://filter:****@/run/r.sock"},
      {"redis://secret@host", "redis://******@host"},  // read as a mistyped password
      {"redis://host?password-file=/etc/pw", "redis://host?password-file=/etc/pw"},
      {"redis://:pw@host?prefix=alice@example.com", "redis://:**@host?prefix=alice@example.com"},
      {"http://user:pw@example.org/d.xml", "http://user:pw@example.org/d.xml"},
      {"/var/lib/rurizuvod/d@x:y", "/var/lib/rurizuvod/d@x:y"},
      {"-d", "-d"},
  };
  for (const auto& c : cases) {
    std::string argument = c.argument;
    HideAddressPassword(argument.data());
    EXPECT_EQ(argument, c.listed) << c.argument;
  }
}

}  // namespace
}  // namespace rurizuvod::hostkit

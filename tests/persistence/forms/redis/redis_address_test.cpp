// Reading Redis dictionary addresses strictly, and masking their passwords.
#include "persistence/forms/redis/redis_address.h"

#include <gtest/gtest.h>

namespace rurizuvod {
namespace {

TEST(RedisAddressTest, ReadsEveryPartOfBothForms) {
  const struct {
    const char* path;
    const char* host;
    int port;
    const char* socket;
    const char* user;
    const char* password;
    int32_t database;
    const char* prefix;
  } cases[] = {
      {"redis://127.0.0.1", "127.0.0.1", 6379, "", "", "", 0, "rurizuvod"},
      {"REDIS://cache.example:6380/3?prefix=site.a:b-c_d", "cache.example", 6380, "", "", "", 3,
       "site.a:b-c_d"},
      {"redis://:s%40cr%2Ft@[::1]:7000/0", "::1", 7000, "", "", "s@cr/t", 0, "rurizuvod"},
      {"redis://filter:pw@host?prefix=x", "host", 6379, "", "filter", "pw", 0, "x"},
      {"redis+unix:///run/redis/redis.sock", "", 6379, "/run/redis/redis.sock", "", "", 0, "rurizuvod"},
      {"Redis+Unix://:pw@/tmp/r.sock?db=2&prefix=p", "", 6379, "/tmp/r.sock", "", "pw", 2, "p"},
      {"redis+unix:///tmp/r.sock?prefix=p&db=15", "", 6379, "/tmp/r.sock", "", "", 15, "p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RedisAddress address;
    std::string reason;
    ASSERT_TRUE(ParseRedisAddress(c.path, &address, &reason)) << reason;
    EXPECT_EQ(address.endpoint.host, c.host);
    EXPECT_EQ(address.endpoint.port, c.port);
    EXPECT_EQ(address.endpoint.socketPath, c.socket);
    EXPECT_EQ(address.endpoint.user, c.user);
    EXPECT_EQ(address.endpoint.password, c.password);
    EXPECT_EQ(address.endpoint.database, c.database);
    EXPECT_EQ(address.prefix, c.prefix);
    EXPECT_TRUE(IsRedisPath(c.path));
  }
}

TEST(RedisAddressTest, RefusesWhatTheFormsDoNotAllowAndNeverTellsThePassword) {
  const char* cases[] = {
      "redis://",                        // no host
      "redis://:secret@",                // no host
      "redis://host:",                   // empty port
      "redis://host:0",                  // port out of range
      "redis://host:65536",              // port out of range
      "redis://host:63x9",               // port not a number
      "redis://host/",                   // empty database
      "redis://host/one",                // database not a number
      "redis://host/-1",                 // database not a number
      "redis://host/1?db=2",             // db only in the path for TCP
      "redis://host?prefix=",            // empty prefix
      "redis://host?prefix=a{b}",        // a prefix that would break the hash tag
      "redis://host?prefix=a*",          // a prefix that would be a SCAN pattern
      "redis://host?prefix=a&prefix=b",  // repeated
      "redis://host?prefx=a",            // unknown parameter
      "redis://host?",                   // empty query
      "redis://host?prefix=a&",          // trailing &
      "redis://secret@host",             // a password needs its colon
      "redis://:@host",                  // empty password
      "redis://:secret%4@host",          // bad escape
      "redis://:secret%zz@host",         // bad escape
      "redis://ho st",                   // bad host character
      "redis://[::1",                    // unclosed IPv6
      "redis+unix://",                   // no socket
      "redis+unix://relative.sock",      // not absolute
      "redis+unix://:secret@relative",   // not absolute
      "redis+unix:///tmp/r.sock?db=x",   // database not a number
      "redis+unix:///tmp/r.sock?db=1&db=2",
      "redis+unix:///tmp/r.sock?user=x",
  };
  for (const char* path : cases) {
    SCOPED_TRACE(path);
    RedisAddress address;
    std::string reason;
    EXPECT_FALSE(ParseRedisAddress(path, &address, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find("secret"), std::string::npos) << reason;
  }
  const std::string longSocket = "redis+unix:///" + std::string(200, 's');
  RedisAddress address;
  std::string reason;
  EXPECT_FALSE(ParseRedisAddress(longSocket, &address, &reason));
}

TEST(RedisAddressTest, ReportsMaskThePasswordAndKeepEverythingElse) {
  const struct {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/var/lib/rurizuvod/dictionary.tab", "/var/lib/rurizuvod/dictionary.tab"},
      {"http://user:pw@example.org/d.xml", "http://user:pw@example.org/d.xml"},  // not ours to change
      {"redis://127.0.0.1:6379/2?prefix=a", "redis://127.0.0.1:6379/2?prefix=a"},
      {"redis://:secret@127.0.0.1/1", "redis://:***@127.0.0.1/1"},
      {"REDIS://filter:secret@host", "REDIS://filter:***@host"},
      {"redis://se@cret@host", "redis://***@host"},  // malformed: everything before the last @ goes
      {"redis+unix://:secret@/run/r.sock?db=1", "redis+unix://:***@/run/r.sock?db=1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReportedPath(c.path), c.shown) << c.path;
    EXPECT_EQ(ReportedStoredPath(c.path).view(), c.shown) << c.path;
  }
}

}  // namespace
}  // namespace rurizuvod

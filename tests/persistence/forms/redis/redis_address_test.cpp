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
      {"redis://:pw@host?prefix=alice@example.com", "host", 6379, "", "", "pw", 0, "alice@example.com"},
      {"redis://host?prefix=bob%2Bspam%40example.org", "host", 6379, "", "", "", 0, "bob+spam@example.org"},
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
      "redis://host?prefix=a%7Bb",       // an escaped { is still refused
      "redis://host?prefix=a%2",         // bad escape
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
      "redis://host?password-file=relative",             // not absolute
      "redis://host?password-file=",                     // empty
      "redis://host?password-file=/a&password-file=/b",  // repeated
      "redis://:secret@host?password-file=/etc/pw",      // two passwords
      "redis+unix://:secret@/tmp/r.sock?password-file=/etc/pw",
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

TEST(RedisAddressTest, APasswordFileStandsForThePassword) {
  const struct {
    const char* path;
    const char* user;
    const char* file;
  } cases[] = {
      {"redis://host?password-file=/etc/rurizuvod/redis.pw", "", "/etc/rurizuvod/redis.pw"},
      {"redis://filter@host/2?prefix=p&password-file=/run/secrets/r%20pw", "filter", "/run/secrets/r pw"},
      {"redis+unix://filter@/tmp/r.sock?password-file=/p&db=1", "filter", "/p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RedisAddress address;
    std::string reason;
    ASSERT_TRUE(ParseRedisAddress(c.path, &address, &reason)) << reason;
    EXPECT_EQ(address.endpoint.user, c.user);
    EXPECT_EQ(address.endpoint.password, "");
    EXPECT_EQ(address.passwordFile, c.file);
  }
}

TEST(RedisAddressTest, ReadsSentinelAddressesAndTheReplicaOptions) {
  const struct {
    const char* path;
    std::vector<RedisHostPort> sentinels;
    const char* master;
    const char* password;
    int32_t database;
    bool replica;
    int32_t wait;
  } cases[] = {
      {"redis+sentinel://10.0.0.1:26379,10.0.0.2:26380,[::1]/mx",
       {{"10.0.0.1", 26379}, {"10.0.0.2", 26380}, {"::1", 26379}},
       "mx",
       "",
       0,
       false,
       0},
      {"REDIS+SENTINEL://:pw@s1/mail.dict?db=3&prefix=p&read=replica&wait=1",
       {{"s1", 26379}},
       "mail.dict",
       "pw",
       3,
       true,
       1},
      {"redis://h/2?read=master&wait=2", {}, "", "", 2, false, 2},
      {"redis+unix:///r.sock?read=replica", {}, "", "", 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RedisAddress address;
    std::string reason;
    ASSERT_TRUE(ParseRedisAddress(c.path, &address, &reason)) << reason;
    EXPECT_TRUE(IsRedisPath(c.path));
    EXPECT_EQ(address.sentinels, c.sentinels);
    EXPECT_EQ(address.masterName, c.master);
    EXPECT_EQ(address.endpoint.password, c.password);
    EXPECT_EQ(address.endpoint.database, c.database);
    EXPECT_EQ(address.readFromReplica, c.replica);
    EXPECT_EQ(address.waitReplicas, c.wait);
  }
  for (const char* path :
       {"redis+sentinel://s1", "redis+sentinel://s1/", "redis+sentinel://s1,/mx", "redis+sentinel://s1:0/mx",
        "redis+sentinel://s1/m{x}", "redis+sentinel://s1/mx?read=any", "redis+sentinel://s1/mx?wait=65",
        "redis+sentinel://s1/mx?wait=1&wait=1", "redis+sentinel://:secret@/mx"}) {
    RedisAddress address;
    std::string reason;
    EXPECT_FALSE(ParseRedisAddress(path, &address, &reason)) << path;
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find("secret"), std::string::npos) << reason;
  }
  EXPECT_EQ(ReportedPath("redis+sentinel://:secret@s1:26379,s2/mx"), "redis+sentinel://:***@s1:26379,s2/mx");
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
      {"redis://127.0.0.1?prefix=alice@example.com", "redis://127.0.0.1?prefix=alice@example.com"},
      {"redis://:secret@h?db=1&prefix=a@b", "redis://:***@h?db=1&prefix=a@b"},
      {"redis+sentinel://u:secret@s1,s2/mx?prefix=a@b.c", "redis+sentinel://u:***@s1,s2/mx?prefix=a@b.c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReportedPath(c.path), c.shown) << c.path;
    EXPECT_EQ(ReportedStoredPath(c.path).view(), c.shown) << c.path;
  }
}

}  // namespace
}  // namespace rurizuvod

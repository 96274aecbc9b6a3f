// The Redis form against a real redis-server: the same meaning as the map
// store every other store form is held to, one live dictionary for several
// hosts, a create written beside the dictionary in use, a purge that loses
// no concurrent increment, failures that leave nothing half-applied, and
// deployments of several servers (Sentinel failover, replicas, a cluster).
#include "persistence/forms/redis/redis_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/filter_settings.h"
#include "persistence/dictionary_store.h"
#include "persistence/forms/redis/redis_script.h"
#include "platform/output/console.h"
#include "support/map_store.h"
#include "support/redis_test_server.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::MapStore;
using testing::RedisTestServer;
using testing::WaitUntil;

constexpr TrainingSide kSpam = TrainingSide::kSpam;
constexpr TrainingSide kHam = TrainingSide::kHam;
constexpr int32_t kMost = 2147483647;

std::vector<TokenItem> Items(const std::vector<std::pair<std::string, int32_t>>& tokens) {
  std::vector<TokenItem> items;
  for (const auto& [text, occurrences] : tokens) {
    TokenItem item;
    item.token.Assign(text.data(), text.size());
    item.spamCount = occurrences;
    item.state = 1;
    items.push_back(item);
  }
  return items;
}

MessageCounts Message(const std::vector<TokenItem>& items, TrainingSide side,
                      CountChange change = CountChange::kAdd) {
  MessageCounts message;
  message.tokens = items;
  message.countedOn = kSpam;  // Items() counts occurrences on the spam side
  message.side = side;
  message.change = change;
  return message;
}

// One dictionary of its own (the table is large: on the heap) with the Redis
// store its path selects.
struct Host {
  std::unique_ptr<TokenDictionary> dictionary = std::make_unique<TokenDictionary>();
  RedisStore* store = nullptr;

  explicit Host(const std::string& path, OpenMode mode = OpenMode::kWrite) {
    StoreDictionaryPath(*dictionary, path.c_str());
    store = dynamic_cast<RedisStore*>(&StoreOf(*dictionary));
    if (store != nullptr) opened = store->Open(mode);
  }
  ~Host() {
    if (store != nullptr) store->Close();
  }
  std::map<std::string, TokenCounts> Counts() const {
    std::map<std::string, TokenCounts> counts;
    store->ForEachToken([&](std::string_view token, const TokenCounts& held) {
      counts[std::string(token)] = held;
      return TokenVisit::kKeep;
    });
    return counts;
  }
  TokenCounts Find(const std::string& token) const {
    const std::vector<TokenItem> items = Items({{token, 1}});
    TokenCounts counts[1];
    MessageTotals totals;
    EXPECT_TRUE(store->Lookup(items, counts, &totals));
    return counts[0];
  }
  Status opened = Status::IOError("not opened");
};

bool SameCounts(const std::map<std::string, TokenCounts>& a, const std::map<std::string, TokenCounts>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [token, counts] : a) {
    auto found = b.find(token);
    if (found == b.end() || found->second.spamCount != counts.spamCount ||
        found->second.hamCount != counts.hamCount) {
      return false;
    }
  }
  return true;
}

class RedisStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RURIZUVOD_START_REDIS(server_);
    Settings().storeTimeoutMs = 2000;
  }
  void TearDown() override { Settings().storeTimeoutMs = kDefaultStoreTimeoutMs; }

  testing::ScopedRegistry registry_;
  ConsoleCapture console_;
  RedisTestServer server_;
};

// Every step given to the map store and to Redis alike gives the same
// answers, counts and totals: adding, subtracting (never below zero, never a
// new token), the int32 limit, and the digest record's learn, move and
// unlearn.
TEST_F(RedisStoreTest, GivesTheSameAnswersAndCountsAsTheMapStore) {
  const std::vector<TokenItem> first =
      Items({{"alpha", 2}, {"beta", 1}, {std::string("b\0in\xff*{x}:", 10), 3}});
  const std::vector<TokenItem> second = Items({{"beta", 4}, {"gamma", 1}});
  const std::vector<TokenItem> huge = Items({{"alpha", kMost}, {"delta", kMost}});
  const std::vector<TokenItem> unknown = Items({{"never-seen", 5}});
  enum class Kind { kApply, kLearn };
  const struct {
    const char* name;
    Kind kind;
    const std::vector<TokenItem>* items;
    TrainingSide side;
    CountChange change;
    LearnAction action;
    const char* digest;
  } steps[] = {
      {"add first on spam", Kind::kApply, &first, kSpam, CountChange::kAdd, {}, ""},
      {"add second on ham", Kind::kApply, &second, kHam, CountChange::kAdd, {}, ""},
      {"subtract more than held", Kind::kApply, &huge, kSpam, CountChange::kSubtract, {}, ""},
      {"subtract what is not held", Kind::kApply, &unknown, kHam, CountChange::kSubtract, {}, ""},
      {"add up to the limit", Kind::kApply, &huge, kHam, CountChange::kAdd, {}, ""},
      {"and past it", Kind::kApply, &huge, kHam, CountChange::kAdd, {}, ""},
      {"learn m1 as spam", Kind::kLearn, &first, kSpam, {}, LearnAction::kLearn, "m1"},
      {"learn m1 as spam again", Kind::kLearn, &first, kSpam, {}, LearnAction::kLearn, "m1"},
      {"move m1 to ham", Kind::kLearn, &first, kHam, {}, LearnAction::kLearn, "m1"},
      {"unlearn m1 from spam", Kind::kLearn, &first, kSpam, {}, LearnAction::kUnlearn, "m1"},
      {"unlearn m1 from ham", Kind::kLearn, &first, kHam, {}, LearnAction::kUnlearn, "m1"},
      {"unlearn m2, never learned", Kind::kLearn, &second, kHam, {}, LearnAction::kUnlearn, "m2"},
      {"learn m2 as ham", Kind::kLearn, &second, kHam, {}, LearnAction::kLearn, "m2"},
  };
  auto mapDictionary = std::make_unique<TokenDictionary>();
  MapStore map(*mapDictionary);
  map.Open(OpenMode::kWrite);
  Host redis(server_.UnixPath("?prefix=same"));
  ASSERT_TRUE(redis.opened.ok());
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const MessageCounts message = Message(*step.items, step.side, step.change);
    if (step.kind == Kind::kApply) {
      const ApplyOutcome want = map.Apply(message);
      const ApplyOutcome got = redis.store->Apply(message);
      EXPECT_EQ(got.status, want.status);
      EXPECT_EQ(got.done, want.done);
      EXPECT_EQ(got.changed, want.changed);
    } else {
      EXPECT_EQ(redis.store->Learn(message, step.action, step.digest),
                map.Learn(message, step.action, step.digest));
      TrainingSide mapSide = kSpam;
      TrainingSide redisSide = kHam;
      EXPECT_EQ(redis.store->FindDigest(step.digest, &redisSide), map.FindDigest(step.digest, &mapSide));
    }
    EXPECT_TRUE(SameCounts(redis.Counts(), map.counts()));
    EXPECT_EQ(redis.store->Totals().spamMessages, map.Totals().spamMessages);
    EXPECT_EQ(redis.store->Totals().hamMessages, map.Totals().hamMessages);
    EXPECT_EQ(redis.store->Figures().totals.spamMessages, map.Figures().totals.spamMessages);
    EXPECT_EQ(redis.store->Figures().totals.hamMessages, map.Figures().totals.hamMessages);
  }
  EXPECT_EQ(redis.Find("delta").hamCount, kMost);
  EXPECT_TRUE(redis.Find(std::string("b\0in\xff*{x}:", 10)).found);
  EXPECT_FALSE(redis.Find("never-seen").found);
  // Every key of the dictionary carries its hash tag: one cluster slot.
  for (const std::string& key : server_.Keys()) EXPECT_EQ(key.rfind("{same}:", 0), 0u) << key;
  // The tokenizer record, and the load's token count.
  EXPECT_EQ(redis.store->TrainedTokenizer(), std::nullopt);
  EXPECT_TRUE(redis.store->RecordTokenizer(1).ok());
  EXPECT_EQ(redis.store->TrainedTokenizer(), 1);
  Host again(server_.TcpPath("?prefix=same"), OpenMode::kRead);
  EXPECT_EQ(again.store->LastOpen().tokens, static_cast<int64_t>(redis.Counts().size()));
}

// Two hosts on two spellings of one server see each other's units at once,
// and prefixes keep dictionaries apart.
TEST_F(RedisStoreTest, HostsShareOneLiveDictionaryPerPrefix) {
  Host tcp(server_.TcpPath("/0?prefix=shared"));
  Host socket(server_.UnixPath("?db=0&prefix=shared"), OpenMode::kRead);
  Host other(server_.UnixPath("?prefix=other"), OpenMode::kRead);
  const std::vector<TokenItem> items = Items({{"viagra", 3}});
  ASSERT_EQ(tcp.store->Apply(Message(items, kSpam)).status, StoreStatus::kDone);
  TokenCounts counts[1];
  MessageTotals totals;
  ASSERT_TRUE(socket.store->Lookup(items, counts, &totals));
  EXPECT_EQ(counts[0].spamCount, 3);
  EXPECT_EQ(totals.spamMessages, 1);
  ASSERT_TRUE(other.store->Lookup(items, counts, &totals));
  EXPECT_FALSE(counts[0].found);
  EXPECT_EQ(totals.spamMessages, 0);
}

// A create writes beside the dictionary in use, which every host keeps
// reading until the create's save puts the new one in its place; a create
// that is never saved leaves nothing behind.
TEST_F(RedisStoreTest, ACreateReplacesTheDictionaryOnlyAtItsSave) {
  const std::string path = server_.UnixPath("?prefix=gen");
  Host reader(path, OpenMode::kRead);
  {
    Host old(path);
    old.store->Apply(Message(Items({{"old", 1}}), kSpam));
  }
  const std::vector<std::string> before = server_.Keys();
  {
    Host abandoned(path, OpenMode::kCreate);
    abandoned.store->Apply(Message(Items({{"abandoned", 1}}), kHam));
    EXPECT_TRUE(reader.Find("old").found);
    EXPECT_FALSE(reader.Find("abandoned").found);
  }  // closed without a save
  std::vector<std::string> after = server_.Keys();
  std::sort(after.begin(), after.end());
  std::vector<std::string> sortedBefore = before;
  std::sort(sortedBefore.begin(), sortedBefore.end());
  // Only the counter of handed-out generations moved (inside the meta hash).
  EXPECT_EQ(after, sortedBefore);

  Host create(path, OpenMode::kCreate);
  create.store->Apply(Message(Items({{"new", 2}}), kSpam));
  EXPECT_TRUE(reader.Find("old").found);
  EXPECT_FALSE(reader.Find("new").found);
  ASSERT_TRUE(create.store->Commit().ok());
  EXPECT_FALSE(reader.Find("old").found);
  EXPECT_EQ(reader.Find("new").spamCount, 2);
  for (const std::string& key : server_.Keys()) {
    EXPECT_TRUE(key == "{gen}:meta" || key.rfind("{gen}:2:", 0) == 0) << key;
  }
  // The create's store goes on with the dictionary now in use.
  create.store->Apply(Message(Items({{"new", 1}}), kSpam));
  EXPECT_EQ(reader.Find("new").spamCount, 3);
}

// The purge removes a token only while it holds the counts it was judged
// by: an increment another host made meanwhile is kept.
TEST_F(RedisStoreTest, APurgeKeepsATokenRaisedWhileItRan) {
  const std::string path = server_.UnixPath("?prefix=purge");
  Host purger(path);
  Host learner(path);
  std::vector<std::pair<std::string, int32_t>> many;
  for (int i = 0; i < 2500; ++i) many.emplace_back("tok" + std::to_string(i), 1);
  const std::vector<TokenItem> items = Items(many);
  ASSERT_EQ(purger.store->Apply(Message(items, kSpam)).status, StoreStatus::kDone);
  bool raised = false;
  std::set<std::string> visited;
  ASSERT_TRUE(purger.store
                  ->ForEachToken([&](std::string_view token, const TokenCounts&) {
                    EXPECT_TRUE(visited.insert(std::string(token)).second) << "visited twice: " << token;
                    if (!raised && token == "tok7") {
                      raised = true;
                      learner.store->Apply(Message(Items({{"tok7", 1}}), kHam));
                    }
                    return TokenVisit::kRemove;
                  })
                  .ok());
  EXPECT_EQ(visited.size(), many.size());
  const std::map<std::string, TokenCounts> left = purger.Counts();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->first, "tok7");
  Host reopened(path, OpenMode::kRead);
  EXPECT_EQ(reopened.store->LastOpen().tokens, 1);
}

// The script goes by its SHA-1; a server that lost it is sent the text.
TEST_F(RedisStoreTest, TheScriptIsCalledByItsDigestAndSentAgainWhenLost) {
  const RedisReply loaded = server_.Command({"SCRIPT", "LOAD", std::string(kRedisDictionaryScript)});
  EXPECT_EQ(RedisValue(loaded.get()).Text(), kRedisDictionaryScriptSha1);
  Host host(server_.TcpPath());
  ASSERT_EQ(server_.Command({"SCRIPT", "FLUSH"}) != nullptr, true);
  EXPECT_EQ(host.store->Apply(Message(Items({{"kept", 1}}), kSpam)).status, StoreStatus::kDone);
  EXPECT_EQ(host.Find("kept").spamCount, 1);
}

// A server that is gone or does not answer fails the call within the time
// limit, applies nothing, and the next call connects anew.
TEST_F(RedisStoreTest, AServerAwayFailsTheCallAndTheNextCallReconnects) {
  Settings().storeTimeoutMs = 1000;  // long enough for a loaded machine, short for a test
  Host host(server_.TcpPath("?prefix=away"));
  const std::vector<TokenItem> items = Items({{"one", 1}, {"two", 2}});
  ASSERT_EQ(host.store->Apply(Message(items, kSpam)).status, StoreStatus::kDone);

  server_.Pause();
  TokenCounts counts[2];
  MessageTotals totals;
  EXPECT_FALSE(host.store->Lookup(items, counts, &totals));
  server_.Resume();
  EXPECT_TRUE(host.store->Lookup(items, counts, &totals));
  EXPECT_EQ(counts[1].spamCount, 2);

  server_.Stop();
  EXPECT_EQ(host.store->Apply(Message(items, kSpam)).status, StoreStatus::kFailed);
  EXPECT_EQ(host.store->Learn(Message(items, kHam), LearnAction::kLearn, "d"), LearnResult::kFailed);
  EXPECT_FALSE(host.store->Lookup(items, counts, &totals));
  ASSERT_TRUE(server_.Start());
  ASSERT_TRUE(host.store->Lookup(items, counts, &totals));
  EXPECT_EQ(counts[0].spamCount, 1);
  EXPECT_EQ(totals.spamMessages, 1);
  EXPECT_EQ(totals.hamMessages, 0);
  const std::string printed = console_.Take();
  EXPECT_NE(printed.find("Dictionary redis://127.0.0.1:"), std::string::npos) << printed;
}

// A server killed while messages go in comes back from its append-only
// file with whole messages only: every message that counted has all its
// tokens, and no token of a message that did not count is there.
TEST_F(RedisStoreTest, AServerKilledMidTrainingKeepsOnlyWholeMessages) {
  const std::string path = server_.UnixPath("?prefix=crash");
  std::atomic<int> applied{0};
  std::thread learner([&] {
    Host host(path);
    for (int i = 0; i < 100000; ++i) {
      std::vector<std::pair<std::string, int32_t>> tokens = {{"common", 1}};
      for (int j = 0; j < 20; ++j) tokens.emplace_back("u" + std::to_string(i) + "-" + std::to_string(j), 1);
      if (host.store->Apply(Message(Items(tokens), kSpam)).status != StoreStatus::kDone) return;
      ++applied;
    }
  });
  while (applied.load() < 50) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server_.Kill();
  learner.join();
  ASSERT_TRUE(server_.Start());
  const testing::DictionaryDump dump = testing::DumpRedisDictionary(path);
  ASSERT_GE(dump.spamMessages, 50);
  EXPECT_EQ(dump.tokens.at("common").first, dump.spamMessages);
  EXPECT_EQ(static_cast<int>(dump.tokens.size()), 1 + 20 * dump.spamMessages);
  for (int i = 0; i < dump.spamMessages; ++i)
    EXPECT_EQ(dump.tokens.count("u" + std::to_string(i) + "-19"), 1u) << i;
}

// Scoring threads share the store (each call takes its own connection)
// while a unit is applied beside them.
TEST_F(RedisStoreTest, ManyThreadsLookUpAtOnce) {
  Host host(server_.UnixPath("?prefix=threads"));
  const std::vector<TokenItem> items = Items({{"shared", 1}});
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      TokenCounts counts[1];
      MessageTotals totals;
      for (int i = 0; i < 50; ++i) {
        if (!host.store->Lookup(items, counts, &totals)) ++failures;
      }
    });
  }
  for (int i = 0; i < 20; ++i) host.store->Apply(Message(items, kSpam));
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(host.Find("shared").spamCount, 20);
}

// A server with a password: the address signs in and selects its database;
// a wrong or missing password fails the open, and no report shows it.
TEST(RedisStoreSignInTest, SignsInAndSelectsTheDatabaseWithoutShowingThePassword) {
  testing::ScopedRegistry registry;
  ConsoleCapture console;
  RedisTestServer server({"--requirepass", "s3cret"});
  RURIZUVOD_START_REDIS(server);
  const std::string port = std::to_string(server.port());
  {
    Host host("redis://:s3cret@127.0.0.1:" + port + "/3");
    ASSERT_TRUE(host.opened.ok());
    host.store->Apply(Message(Items({{"in-three", 1}}), kSpam));
  }
  const RedisReply info = server.Command({"INFO", "keyspace"}, "s3cret");
  EXPECT_NE(RedisValue(info.get()).Text().find("db3:keys="), std::string::npos);
  const struct {
    std::string path;
  } refused[] = {{"redis://:wr0ng@127.0.0.1:" + port + "/3"}, {"redis://127.0.0.1:" + port + "/3"}};
  for (const auto& c : refused) {
    Host host(c.path, OpenMode::kRead);
    EXPECT_FALSE(host.opened.ok()) << c.path;
    EXPECT_FALSE(host.store->LastOpen().reason.empty());
    EXPECT_EQ(host.opened.message(), host.store->LastOpen().reason);
  }
  const std::string printed = console.Take();
  EXPECT_EQ(printed.find("s3cret"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("wr0ng"), std::string::npos) << printed;
  EXPECT_NE(printed.find("redis://:***@127.0.0.1"), std::string::npos) << printed;
}

// Deployments of several servers, all real and on loopback: a master with a
// replica watched by three Sentinels (a killed master under live learning
// loses no acknowledged message and its stale copy is never used again),
// lookups served by a replica and falling back to the master, and a Redis
// Cluster reached through a node that does not own the dictionary's slot.

// One token's counts and the totals, as scoring reads them.
bool LookUp(const Host& host, const std::string& token, TokenCounts* counts, MessageTotals* totals) {
  const std::vector<TokenItem> items = Items({{token, 1}});
  return host.store->Lookup(items, std::span<TokenCounts>(counts, 1), totals);
}

long long Calls(const RedisTestServer& server, const std::string& password = "") {
  const std::string line = server.Info("commandstats", "cmdstat_evalsha", password);
  const std::size_t at = line.find("calls=");
  return at == std::string::npos ? 0 : std::stoll(line.substr(at + 6));
}

class RedisTopologyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RedisTestServer::Installed()) GTEST_SKIP() << "redis-server is not installed";
    Settings().storeTimeoutMs = 1000;
  }
  void TearDown() override { Settings().storeTimeoutMs = kDefaultStoreTimeoutMs; }

  testing::ScopedRegistry registry_;
  ConsoleCapture console_;
};

// A learner that never stops learning new messages while the master is
// killed and, once the Sentinels have promoted its replica, comes back with
// its old, stale copy. With wait=1 every acknowledged message is on a
// replica: afterwards the totals equal the acknowledged messages exactly.
TEST_F(RedisTopologyTest, SentinelFailoverUnderLiveLearningLosesNoAcknowledgedMessage) {
  RedisTestServer master({"--appendfsync", "everysec"});
  ASSERT_TRUE(master.Start());
  RedisTestServer replica({"--replicaof", "127.0.0.1", std::to_string(master.port())});
  ASSERT_TRUE(replica.Start());
  std::vector<std::unique_ptr<RedisTestServer>> sentinels;
  std::string path = "redis+sentinel://";
  for (int i = 0; i < 3; ++i) {
    sentinels.push_back(RedisTestServer::Sentinel(master.port(), "mx"));
    ASSERT_TRUE(sentinels.back()->Start());
    path += (i ? ",127.0.0.1:" : "127.0.0.1:") + std::to_string(sentinels.back()->port());
  }
  path += "/mx?prefix=failover&wait=1";
  // Every Sentinel knows the replica and the two other Sentinels.
  ASSERT_TRUE(WaitUntil([&] {
    for (auto& sentinel : sentinels) {
      if (sentinel->Info("sentinel", "master0").find("slaves=1,sentinels=3") == std::string::npos)
        return false;
    }
    return replica.Info("replication", "master_link_status") == "up";
  }));

  Host learner(path);
  ASSERT_TRUE(learner.opened.ok());
  std::atomic<int> acknowledged{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> stuck{false};
  const std::vector<TokenItem> items = Items({{"alpha", 1}, {"beta", 1}});
  std::thread learning([&] {
    for (int message = 0; !stop; ++message) {
      // The same message again until it is acknowledged: one that was
      // applied but not acknowledged is then found learned, never counted twice.
      const std::string digest = "message-" + std::to_string(message);
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (learner.store->Learn(Message(items, kSpam), LearnAction::kLearn, digest) ==
             LearnResult::kFailed) {
        if (std::chrono::steady_clock::now() > giveUp) {
          stuck = true;
          return;
        }
      }
      ++acknowledged;
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return acknowledged >= 20 || stuck; }));
  master.Kill();
  const std::string oldPort = std::to_string(master.port());
  ASSERT_TRUE(WaitUntil(
      [&] {
        const RedisReply reply = sentinels[0]->Command({"SENTINEL", "get-master-addr-by-name", "mx"});
        return RedisValue(reply.get())[1].Text() == std::to_string(replica.port());
      },
      90));
  // The old master comes back as it was (its stale copy, calling itself
  // master) until the Sentinels make it a replica; with it a replica again,
  // wait=1 can be met.
  ASSERT_TRUE(master.Start());
  const int atRestart = acknowledged;
  EXPECT_TRUE(WaitUntil([&] { return acknowledged >= atRestart + 20 || stuck; }, 120));
  stop = true;
  learning.join();
  ASSERT_FALSE(stuck) << console_.Take();

  Host reader(path, OpenMode::kRead);
  ASSERT_TRUE(reader.opened.ok());
  const MessageTotals totals = reader.store->Totals();
  EXPECT_EQ(totals.spamMessages, acknowledged.load());
  TokenCounts counts;
  MessageTotals seen;
  ASSERT_TRUE(LookUp(reader, "alpha", &counts, &seen));
  EXPECT_EQ(counts.spamCount, acknowledged.load());
  EXPECT_EQ(replica.Info("replication", "role"), "master");
}

// read=replica: lookups go to a replica (the master serves none), writes to
// the master; with the replica gone, lookups fall back to the master.
TEST_F(RedisTopologyTest, ReplicaServesLookupsAndTheMasterStandsIn) {
  RedisTestServer master({"--requirepass", "pw", "--masterauth", "pw"});
  ASSERT_TRUE(master.Start());
  RedisTestServer replica({"--replicaof", "127.0.0.1", std::to_string(master.port()), "--requirepass", "pw",
                           "--masterauth", "pw"});
  ASSERT_TRUE(replica.Start());
  ASSERT_TRUE(WaitUntil([&] { return replica.Info("replication", "master_link_status", "pw") == "up"; }));
  const std::string path =
      "redis://:pw@127.0.0.1:" + std::to_string(master.port()) + "/0?prefix=reads&read=replica&wait=1";
  Host writer(path);
  ASSERT_TRUE(writer.opened.ok());
  ASSERT_EQ(writer.store->Learn(Message(Items({{"alpha", 1}}), kSpam), LearnAction::kLearn, "one"),
            LearnResult::kChanged);

  const long long masterBefore = Calls(master, "pw");
  const long long replicaBefore = Calls(replica, "pw");
  for (int i = 0; i < 5; ++i) {
    TokenCounts counts;
    MessageTotals totals;
    ASSERT_TRUE(LookUp(writer, "alpha", &counts, &totals));
    EXPECT_EQ(counts.spamCount, 1) << "wait=1: the replica has what was acknowledged";
    EXPECT_EQ(totals.spamMessages, 1);
  }
  EXPECT_EQ(Calls(master, "pw"), masterBefore);
  EXPECT_GE(Calls(replica, "pw"), replicaBefore + 5);

  replica.Kill();
  TokenCounts counts;
  MessageTotals totals;
  EXPECT_TRUE(LookUp(writer, "alpha", &counts, &totals)) << console_.Take();
  EXPECT_EQ(counts.spamCount, 1);
  EXPECT_GT(Calls(master, "pw"), masterBefore);
  // wait=1 with no replica left: the change is reported as not acknowledged.
  EXPECT_EQ(writer.store->Learn(Message(Items({{"beta", 1}}), kSpam), LearnAction::kLearn, "two"),
            LearnResult::kFailed);
  EXPECT_NE(console_.Take().find("only 0 of 1 replicas acknowledged it in time"), std::string::npos);
}

// A cluster reached through a master that does not own the dictionary's
// slot: every call follows MOVED; lookups with read=replica are served by
// the slot's replica (READONLY); a database number is refused clearly.
TEST_F(RedisTopologyTest, ClusterCallsFindTheSlotOwnerFromAnyNode) {
  testing::RedisTestCluster cluster;
  ASSERT_TRUE(cluster.Start());
  RedisTestServer* owner = cluster.MasterOf("{cl}:meta");
  RedisTestServer* ownerReplica = cluster.ReplicaOf("{cl}:meta");
  ASSERT_NE(owner, nullptr);
  ASSERT_NE(ownerReplica, nullptr);
  RedisTestServer* other = nullptr;
  for (std::size_t i = 0; i < cluster.size() && other == nullptr; ++i) {
    if (&cluster.node(i) != owner && cluster.node(i).Info("replication", "role") == "master") {
      other = &cluster.node(i);
    }
  }
  ASSERT_NE(other, nullptr);
  const std::string wrongNode = other->TcpPath("?prefix=cl");
  {
    Host creating(wrongNode, OpenMode::kCreate);
    ASSERT_TRUE(creating.opened.ok()) << console_.Take();
    EXPECT_EQ(creating.store->Apply(Message(Items({{"alpha", 1}, {"beta", 1}}), kSpam)).status,
              StoreStatus::kDone);
    EXPECT_TRUE(creating.store->Commit().ok()) << console_.Take();
  }
  Host learner(wrongNode);
  ASSERT_TRUE(learner.opened.ok());
  EXPECT_EQ(learner.store->Learn(Message(Items({{"alpha", 1}}), kSpam), LearnAction::kLearn, "d1"),
            LearnResult::kChanged);
  EXPECT_FALSE(owner->Keys().empty());
  EXPECT_TRUE(other->Keys().empty());
  EXPECT_EQ(testing::DumpRedisDictionary(wrongNode).tokens.at("alpha"), std::make_pair(2, 0));

  ASSERT_TRUE(WaitUntil([&] {
    return ownerReplica->Info("replication", "master_repl_offset") ==
           owner->Info("replication", "master_repl_offset");
  }));
  Host reader(other->TcpPath("?prefix=cl&read=replica"), OpenMode::kRead);
  ASSERT_TRUE(reader.opened.ok());
  const long long before = Calls(*ownerReplica);
  TokenCounts counts;
  MessageTotals totals;
  ASSERT_TRUE(LookUp(reader, "alpha", &counts, &totals)) << console_.Take();
  EXPECT_EQ(counts.spamCount, 2);
  EXPECT_GT(Calls(*ownerReplica), before);

  console_.Take();
  Host numbered(other->TcpPath("/1?prefix=cl"), OpenMode::kRead);
  EXPECT_FALSE(numbered.opened.ok());
  EXPECT_NE(console_.Take().find("a Redis Cluster has no database numbers"), std::string::npos);
}

}  // namespace
}  // namespace rurizuvod

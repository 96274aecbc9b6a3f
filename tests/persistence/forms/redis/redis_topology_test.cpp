// The Redis form on deployments of several servers, all real and on
// loopback: a master with a replica watched by three Sentinels (a killed
// master under live learning loses no acknowledged message and its stale
// copy is never used again), lookups served by a replica and falling back
// to the master, and a Redis Cluster reached through a node that does not
// own the dictionary's slot.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/filter_settings.h"
#include "persistence/dictionary_store.h"
#include "persistence/forms/redis/redis_store.h"
#include "platform/output/console.h"
#include "support/redis_test_server.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::RedisTestServer;
using testing::WaitUntil;

std::vector<TokenItem> Items(const std::vector<std::string>& tokens) {
  std::vector<TokenItem> items;
  for (const std::string& text : tokens) {
    TokenItem item;
    item.token.Assign(text.data(), text.size());
    item.spamCount = 1;
    item.state = 1;
    items.push_back(item);
  }
  return items;
}

MessageCounts Spam(const std::vector<TokenItem>& items) {
  MessageCounts message;
  message.tokens = items;
  message.countedOn = TrainingSide::kSpam;
  message.side = TrainingSide::kSpam;
  return message;
}

// A dictionary of its own with the Redis store its path selects.
struct Host {
  std::unique_ptr<TokenDictionary> dictionary = std::make_unique<TokenDictionary>();
  RedisStore* store = nullptr;
  Status opened = Status::IOError("not opened");

  explicit Host(const std::string& path, OpenMode mode = OpenMode::kWrite) {
    StoreDictionaryPath(*dictionary, path.c_str());
    store = dynamic_cast<RedisStore*>(&StoreOf(*dictionary));
    if (store != nullptr) opened = store->Open(mode);
  }
  ~Host() {
    if (store != nullptr) store->Close();
  }
  bool Found(const std::string& token, TokenCounts* counts, MessageTotals* totals) const {
    const std::vector<TokenItem> items = Items({token});
    return store->Lookup(items, std::span<TokenCounts>(counts, 1), totals);
  }
};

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
  const std::vector<TokenItem> items = Items({"alpha", "beta"});
  std::thread learning([&] {
    for (int message = 0; !stop; ++message) {
      // The same message again until it is acknowledged: one that was
      // applied but not acknowledged is then found learned, never counted twice.
      const std::string digest = "message-" + std::to_string(message);
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (learner.store->Learn(Spam(items), LearnAction::kLearn, digest) == LearnResult::kFailed) {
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
  ASSERT_TRUE(reader.Found("alpha", &counts, &seen));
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
  ASSERT_EQ(writer.store->Learn(Spam(Items({"alpha"})), LearnAction::kLearn, "one"), LearnResult::kChanged);

  const long long masterBefore = Calls(master, "pw");
  const long long replicaBefore = Calls(replica, "pw");
  for (int i = 0; i < 5; ++i) {
    TokenCounts counts;
    MessageTotals totals;
    ASSERT_TRUE(writer.Found("alpha", &counts, &totals));
    EXPECT_EQ(counts.spamCount, 1) << "wait=1: the replica has what was acknowledged";
    EXPECT_EQ(totals.spamMessages, 1);
  }
  EXPECT_EQ(Calls(master, "pw"), masterBefore);
  EXPECT_GE(Calls(replica, "pw"), replicaBefore + 5);

  replica.Kill();
  TokenCounts counts;
  MessageTotals totals;
  EXPECT_TRUE(writer.Found("alpha", &counts, &totals)) << console_.Take();
  EXPECT_EQ(counts.spamCount, 1);
  EXPECT_GT(Calls(master, "pw"), masterBefore);
  // wait=1 with no replica left: the change is reported as not acknowledged.
  EXPECT_EQ(writer.store->Learn(Spam(Items({"beta"})), LearnAction::kLearn, "two"), LearnResult::kFailed);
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
    EXPECT_EQ(creating.store->Apply(Spam(Items({"alpha", "beta"}))).status, StoreStatus::kDone);
    EXPECT_TRUE(creating.store->Commit().ok()) << console_.Take();
  }
  Host learner(wrongNode);
  ASSERT_TRUE(learner.opened.ok());
  EXPECT_EQ(learner.store->Learn(Spam(Items({"alpha"})), LearnAction::kLearn, "d1"), LearnResult::kChanged);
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
  ASSERT_TRUE(reader.Found("alpha", &counts, &totals)) << console_.Take();
  EXPECT_EQ(counts.spamCount, 2);
  EXPECT_GT(Calls(*ownerReplica), before);

  console_.Take();
  Host numbered(other->TcpPath("/1?prefix=cl"), OpenMode::kRead);
  EXPECT_FALSE(numbered.opened.ok());
  EXPECT_NE(console_.Take().find("a Redis Cluster has no database numbers"), std::string::npos);
}

}  // namespace
}  // namespace rurizuvod

// What every dictionary form owes the engine, run over each form in turn
// (text, XML, map, lmdb:, Redis): counts in and back, learning, moving and
// taking back, the digest record, commit and close, a create that replaces
// the dictionary only when it commits, and a failed unit or create that
// leaves nothing of itself behind. A new form joins the list and passes this
// before anything else.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "persistence/dictionary_store.h"
#include "persistence/store_interface.h"
#include "platform/files/env.h"
#include "platform/output/console.h"
#include "support/fault_env.h"
#include "support/map_store.h"
#include "support/redis_test_server.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::MapStore;
using testing::RedisTestServer;
using testing::TempDir;

constexpr TrainingSide kSpam = TrainingSide::kSpam;
constexpr TrainingSide kHam = TrainingSide::kHam;

using Held = std::map<std::string, std::pair<int32_t, int32_t>>;

// Tokens of three bytes or more whose counts add up to three or more: every
// form keeps them (the XML form drops shorter and rarer ones).
std::vector<TokenItem> Items(const std::vector<std::pair<std::string, int32_t>>& tokens) {
  std::vector<TokenItem> items(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    items[i].token.Assign(tokens[i].first.data(), tokens[i].first.size());
    items[i].spamCount = tokens[i].second;
    items[i].hamCount = tokens[i].second;
    items[i].state = 1;
  }
  return items;
}

MessageCounts Message(const std::vector<TokenItem>& items, TrainingSide side,
                      CountChange change = CountChange::kAdd) {
  MessageCounts message;
  message.tokens = items;
  message.countedOn = side;
  message.side = side;
  message.change = change;
  return message;
}

// One dictionary of its own, on the form under test, and its store.
class Handle {
 public:
  Handle(const std::string& path, const std::shared_ptr<MapStore::Shared>& map)
      : dictionary_(std::make_unique<TokenDictionary>()) {
    StoreDictionaryPath(*dictionary_, path.c_str());
    if (map) AttachStore(*dictionary_, std::make_shared<MapStore>(*dictionary_, map));
  }
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  DictionaryStore& store() { return StoreOf(*dictionary_); }
  TokenDictionary& dictionary() { return *dictionary_; }

  Status Open(OpenMode mode) {
    ConsoleCapture quiet;
    open_ = true;
    return OpenDictionary(*dictionary_, mode);
  }
  ApplyOutcome Apply(const MessageCounts& message) {
    ConsoleCapture quiet;
    const ApplyOutcome outcome = store().Apply(message);
    CopyFigures(*dictionary_, store());
    return outcome;
  }
  Status Commit() {
    ConsoleCapture quiet;
    return store().Commit();
  }
  void Close() {
    if (!open_) return;
    ConsoleCapture quiet;  // a table form prints its tokens
    store().Close();
    open_ = false;
  }

  // Learns or unlearns as the engine does: through the digest record, or,
  // for a form without one, by adding or subtracting the message.
  LearnResult Learn(const std::vector<TokenItem>& items, TrainingSide side, LearnAction action,
                    const std::string& digest) {
    ConsoleCapture quiet;
    MessageCounts message = Message(items, side);
    const LearnResult recorded = store().Learn(message, action, digest);
    if (recorded != LearnResult::kNoRecord) return recorded;
    message.change = action == LearnAction::kLearn ? CountChange::kAdd : CountChange::kSubtract;
    const ApplyOutcome outcome = store().Apply(message);
    if (outcome.status != StoreStatus::kDone) return LearnResult::kFailed;
    return outcome.changed ? LearnResult::kChanged : LearnResult::kUnchanged;
  }

  // Every token held with a count, and the totals under "(totals)".
  Held Contents() {
    ConsoleCapture quiet;
    Held held;
    store().ForEachToken([&held](std::string_view token, const TokenCounts& counts) {
      if (counts.spamCount != 0 || counts.hamCount != 0)
        held[std::string(token)] = {counts.spamCount, counts.hamCount};
      return TokenVisit::kKeep;
    });
    const MessageTotals totals = store().Totals();
    held["(totals)"] = {totals.spamMessages, totals.hamMessages};
    return held;
  }

 private:
  std::unique_ptr<TokenDictionary> dictionary_;
  bool open_ = false;
};

class StoreContractTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (Form() == "redis") RURIZUVOD_START_REDIS(server_);
    if (Form() == "map") map_ = std::make_shared<MapStore::Shared>();
  }

  std::string Form() const { return GetParam(); }
  bool KeepsRecord() const { return Form() == "map" || Form() == "lmdb" || Form() == "redis"; }

  std::string Path() const {
    if (Form() == "text") return dir_.File("dictionary.tab");
    if (Form() == "xml") return dir_.File("dictionary.xml");
    if (Form() == "lmdb") return "lmdb:" + dir_.File("store");
    if (Form() == "redis") return server_.UnixPath("?prefix=contract");
    return dir_.File("map");
  }
  std::unique_ptr<Handle> Open(OpenMode mode) {
    auto handle = std::make_unique<Handle>(Path(), map_);
    EXPECT_TRUE(handle->Open(mode).ok()) << Form();
    return handle;
  }
  // Every token and the totals as a fresh reader sees them.
  Held Read() { return Open(OpenMode::kRead)->Contents(); }
  // A dictionary holding `items` from one spam message (none: empty),
  // committed.
  void Create(const std::vector<TokenItem>& items) {
    auto creator = Open(OpenMode::kCreate);
    if (!items.empty()) {
      ASSERT_EQ(creator->Apply(Message(items, kSpam)).status, StoreStatus::kDone);
    }
    ASSERT_TRUE(creator->Commit().ok());
  }

  TempDir dir_;
  RedisTestServer server_;
  std::shared_ptr<MapStore::Shared> map_;
};

TEST_P(StoreContractTest, CountsGoInAndComeBackWithTheFiguresAndTheLoadReport) {
  const std::vector<TokenItem> spam = Items({{"alpha", 3}, {"beta", 1}});
  const std::vector<TokenItem> ham = Items({{"beta", 2}, {"gamma", 4}});
  {
    auto creator = Open(OpenMode::kCreate);
    EXPECT_EQ(creator->Apply(Message(spam, kSpam)).status, StoreStatus::kDone);
    const ApplyOutcome outcome = creator->Apply(Message(ham, kHam));
    EXPECT_EQ(outcome.status, StoreStatus::kDone);
    EXPECT_EQ(outcome.done, ham.size());
    EXPECT_TRUE(outcome.changed);
    EXPECT_TRUE(creator->Commit().ok());
  }
  auto reader = Open(OpenMode::kRead);
  const OpenReport report = reader->store().LastOpen();
  EXPECT_EQ(report.finding, OpenFinding::kLoaded);
  EXPECT_FALSE(report.keepFromSave);
  // The dictionary shows the store's figures.
  EXPECT_EQ(reader->dictionary().spamMessages, 1);
  EXPECT_EQ(reader->dictionary().hamMessages, 1);
  EXPECT_EQ(reader->dictionary().rowsUsed, 3);

  const std::vector<TokenItem> asked = Items({{"alpha", 1}, {"beta", 1}, {"gamma", 1}, {"delta", 1}});
  std::vector<TokenCounts> counts(asked.size());
  MessageTotals totals;
  ASSERT_TRUE(reader->store().Lookup(asked, counts, &totals));
  const struct {
    bool found;
    int32_t spam, ham;
  } want[] = {{true, 3, 0}, {true, 1, 2}, {true, 0, 4}, {false, 0, 0}};
  for (std::size_t i = 0; i < asked.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(counts[i].found, want[i].found);
    EXPECT_EQ(counts[i].spamCount, want[i].spam);
    EXPECT_EQ(counts[i].hamCount, want[i].ham);
  }
  EXPECT_EQ(totals.spamMessages, 1);
  EXPECT_EQ(totals.hamMessages, 1);
  const Held expected = {{"(totals)", {1, 1}}, {"alpha", {3, 0}}, {"beta", {1, 2}}, {"gamma", {0, 4}}};
  EXPECT_EQ(reader->Contents(), expected);
}

TEST_P(StoreContractTest, LearningMovingAndTakingBackFollowTheDigestRecord) {
  Create({});
  const std::vector<TokenItem> message = Items({{"offer", 2}, {"prize", 3}});
  const Held empty = {{"(totals)", {0, 0}}};
  struct Step {
    const char* name;
    TrainingSide side;
    LearnAction action;
    LearnResult result;  // with a digest record
    Held held;           // with a digest record
    std::optional<TrainingSide> recorded;
  };
  const std::vector<Step> withRecord = {
      {"learn as spam",
       kSpam,
       LearnAction::kLearn,
       LearnResult::kChanged,
       {{"(totals)", {1, 0}}, {"offer", {2, 0}}, {"prize", {3, 0}}},
       kSpam},
      {"learn as spam again",
       kSpam,
       LearnAction::kLearn,
       LearnResult::kUnchanged,
       {{"(totals)", {1, 0}}, {"offer", {2, 0}}, {"prize", {3, 0}}},
       kSpam},
      {"move to ham",
       kHam,
       LearnAction::kLearn,
       LearnResult::kChanged,
       {{"(totals)", {0, 1}}, {"offer", {0, 2}}, {"prize", {0, 3}}},
       kHam},
      {"unlearn from spam: learned as ham",
       kSpam,
       LearnAction::kUnlearn,
       LearnResult::kUnchanged,
       {{"(totals)", {0, 1}}, {"offer", {0, 2}}, {"prize", {0, 3}}},
       kHam},
      {"unlearn from ham", kHam, LearnAction::kUnlearn, LearnResult::kChanged, empty, std::nullopt},
  };
  // Without a record, each learn adds and each unlearn takes back.
  const std::vector<Step> withoutRecord = {
      {"learn as spam",
       kSpam,
       LearnAction::kLearn,
       LearnResult::kChanged,
       {{"(totals)", {1, 0}}, {"offer", {2, 0}}, {"prize", {3, 0}}},
       std::nullopt},
      {"unlearn from spam", kSpam, LearnAction::kUnlearn, LearnResult::kChanged, empty, std::nullopt},
  };
  auto learner = Open(OpenMode::kWrite);
  for (const Step& step : KeepsRecord() ? withRecord : withoutRecord) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(learner->Learn(message, step.side, step.action, "m1"), step.result);
    EXPECT_EQ(learner->Contents(), step.held);
    TrainingSide side = kSpam;
    const DigestAnswer answer = learner->store().FindDigest("m1", &side);
    if (!KeepsRecord()) {
      EXPECT_EQ(answer, DigestAnswer::kNoRecord);
    } else if (step.recorded) {
      EXPECT_EQ(answer, DigestAnswer::kLearned);
      EXPECT_EQ(side, *step.recorded);
    } else {
      EXPECT_EQ(answer, DigestAnswer::kNotLearned);
    }
  }
  // Learning and taking back leaves the dictionary as it was, committed too.
  EXPECT_TRUE(learner->Commit().ok());
  learner->Close();
  EXPECT_EQ(Read(), empty);
}

TEST_P(StoreContractTest, ACreateReplacesTheDictionaryOnlyWhenItCommits) {
  Create(Items({{"older", 3}}));
  const Held older = {{"(totals)", {1, 0}}, {"older", {3, 0}}};
  const Held newer = {{"(totals)", {0, 1}}, {"newer", {0, 4}}};
  for (const bool commits : {false, true}) {
    SCOPED_TRACE(commits ? "committed" : "closed without a commit");
    auto creator = Open(OpenMode::kCreate);
    const std::vector<TokenItem> items = Items({{"newer", 4}});
    ASSERT_EQ(creator->Apply(Message(items, kHam)).status, StoreStatus::kDone);
    EXPECT_EQ(creator->Contents(), newer);  // the creator sees its build
    EXPECT_EQ(Read(), older);               // every other reader the old one
    if (commits) {
      EXPECT_TRUE(creator->Commit().ok());
    }
    creator->Close();
    EXPECT_EQ(Read(), commits ? newer : older);
  }
}

// A unit whose store fails (map, Redis), or a commit that meets a full disk
// (the file forms), leaves the dictionary as it was and says why.
TEST_P(StoreContractTest, AFailureLeavesNothingOfItselfAndSaysWhy) {
  Create(Items({{"steady", 3}}));
  const Held before = Read();
  auto writer = Open(OpenMode::kWrite);
  const std::vector<TokenItem> items = Items({{"steady", 5}, {"fresh", 5}});
  Status failure;
  if (Form() == "map" || Form() == "redis") {
    if (Form() == "map") {
      std::static_pointer_cast<MapStore>(writer->dictionary().store)->failAppliesAfter = 0;
    } else {
      server_.Stop();  // the unit cannot reach its server
    }
    const ApplyOutcome outcome = writer->Apply(Message(items, kSpam));
    EXPECT_EQ(outcome.status, StoreStatus::kFailed);
    failure = outcome.failure;
    if (Form() == "redis") {
      ASSERT_TRUE(server_.Start());
    }
  } else if (Form() == "text" || Form() == "xml") {
    ASSERT_EQ(writer->Apply(Message(items, kSpam)).status, StoreStatus::kDone);
    testing::FaultEnv full;
    full.FailAt(testing::FileStep::kWrite, 1, ENOSPC);
    const ScopedEnv installed(full);
    failure = writer->Commit();
    EXPECT_FALSE(failure.ok());
  } else {
    GTEST_SKIP() << "the " << Form() << " form's files are its library's, outside the file environment";
  }
  if (Form() != "map") {
    EXPECT_FALSE(failure.message().empty());
  }
  writer->Close();
  EXPECT_EQ(Read(), before);
}

INSTANTIATE_TEST_SUITE_P(Forms, StoreContractTest, ::testing::Values("text", "xml", "map", "lmdb", "redis"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return info.param; });

}  // namespace
}  // namespace rurizuvod

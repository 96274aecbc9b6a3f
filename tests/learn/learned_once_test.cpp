// "Learned once" across the programs: messages trained by rurizuvod -c or
// -m into a store that keeps a digest record are found there by
// rurizuvod-learn (and the other way round), over every such form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/redis_test_server.h"
#include "support/synthetic_mail.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ProgramRun;
using testing::RunProgram;
using testing::TempDir;

enum class Form { kLmdb, kRedis };

class LearnedOnceTest : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    if (GetParam() == Form::kRedis) {
      redis_ = std::make_unique<testing::RedisTestServer>(std::vector<std::string>{});
      RURIZUVOD_START_REDIS(*redis_);
    }
    for (const char* folder : {"spam", "ham", "other"}) testing::MakeFolder(dir_.File(folder));
    testing::WriteSyntheticMail(dir_.File("spam"), testing::MailKind::kSpam, 12, 7, "s");
    testing::WriteSyntheticMail(dir_.File("ham"), testing::MailKind::kHam, 12, 8, "h");
    testing::WriteSyntheticMail(dir_.File("other"), testing::MailKind::kSpam, 1, 9, "o");
  }

  // A dictionary of the form under test; `name` tells two apart.
  std::string Dictionary(const std::string& name) const {
    if (GetParam() == Form::kLmdb) return "lmdb:" + dir_.File(name);
    return "redis://127.0.0.1:" + std::to_string(redis_->port()) + "?prefix=" + name;
  }

  std::string File(const char* side, int i) const {
    char name[32];
    std::snprintf(name, sizeof name, "%s/%c%03d.eml", side, side[0], i);
    return dir_.File(name);
  }

  // rurizuvod -c or -m with the two training folders; its output.
  std::string Train(const char* command, const std::string& dictionary) const {
    const ProgramRun run =
        RunProgram(RURIZUVOD_EXE, {command, dictionary, dir_.File("spam"), dir_.File("ham")});
    EXPECT_EQ(run.err, "");
    return run.out;
  }

  ProgramRun Learn(const std::string& dictionary, const char* action, const std::string& file) const {
    return RunProgram(RURIZUVOD_LEARN_EXE, {"-d", dictionary, action, file});
  }

  std::string Dump(const std::string& dictionary) const {
    const ProgramRun run = RunProgram(RURIZUVOD_DICT_EXE, {"dump", dictionary});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.out;
  }

  // "spam/ham" message totals as stats gives them.
  std::string Totals(const std::string& dictionary) const {
    const ProgramRun run = RunProgram(RURIZUVOD_DICT_EXE, {"stats", dictionary});
    std::string totals;
    for (const char* side : {"spam messages: ", "ham messages: "}) {
      const std::size_t at = run.out.find(side);
      totals +=
          (totals.empty() ? "" : "/") +
          std::to_string(at == std::string::npos ? -1 : std::atoi(run.out.c_str() + at + std::strlen(side)));
    }
    return totals;
  }

  testing::ScopedRegistry registry_;
  TempDir dir_;
  std::unique_ptr<testing::RedisTestServer> redis_;
};

// What rurizuvod-learn says of a message -c trained, on either side.
TEST_P(LearnedOnceTest, LearnFindsWhatCreateTrained) {
  const struct {
    const char* action;
    int exitStatus;
    const char* says;
    const char* totals;
  } cases[] = {
      {"--spam", 1, "already learned as spam, unchanged", "12/12"},
      {"--ham", 0, "moved from spam to ham", "11/13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const std::string dictionary = Dictionary(std::string("create") + c.action);
    Train("-c", dictionary);
    ASSERT_EQ(Totals(dictionary), "12/12");
    const ProgramRun run = Learn(dictionary, c.action, File("spam", 3));
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    EXPECT_EQ(run.out, File("spam", 3) + ": " + c.says + "\n");
    EXPECT_EQ(Totals(dictionary), c.totals);
  }
}

// However the messages came in first, each is counted once: the dictionary
// is the one a single -m into an empty store makes.
TEST_P(LearnedOnceTest, EveryWayInCountsAMessageOnce) {
  const std::string once = Dictionary("once");
  Train("-m", once);
  ASSERT_EQ(Totals(once), "12/12");
  const std::string expected = Dump(once);

  const std::string twice = Dictionary("twice");
  Train("-m", twice);
  Train("-m", twice);
  EXPECT_EQ(Totals(twice), "12/12");
  EXPECT_EQ(Dump(twice), expected);

  const std::string learnedFirst = Dictionary("learned-first");
  ASSERT_EQ(Learn(learnedFirst, "--spam", File("spam", 0)).exitStatus, 0);
  ASSERT_EQ(Learn(learnedFirst, "--ham", File("ham", 5)).exitStatus, 0);
  Train("-m", learnedFirst);
  EXPECT_EQ(Totals(learnedFirst), "12/12");
  EXPECT_EQ(Dump(learnedFirst), expected);
}

// A create replaces the record with its own: a message only the old
// dictionary held is new to it, one it trained is not.
TEST_P(LearnedOnceTest, CreateReplacesTheRecord) {
  const std::string dictionary = Dictionary("replaced");
  const std::string other = dir_.File("other/o000.eml");
  ASSERT_EQ(Learn(dictionary, "--spam", other).exitStatus, 0);
  ASSERT_EQ(Learn(dictionary, "--spam", File("spam", 1)).exitStatus, 0);
  Train("-c", dictionary);
  EXPECT_EQ(Totals(dictionary), "12/12");
  const ProgramRun again = Learn(dictionary, "--spam", other);
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(again.out, other + ": learned as spam\n");
  EXPECT_EQ(Learn(dictionary, "--spam", File("spam", 1)).exitStatus, 1);
  EXPECT_EQ(Totals(dictionary), "13/12");
}

// Copies of one message in the folders are one message: a second copy on
// its side is passed over, a copy on the other side moves it there, in a
// create and in a merge (whose additions go in batches).
TEST_P(LearnedOnceTest, CopiesInTheFoldersAreOneMessage) {
  testing::WriteFile(File("spam", 900), testing::ReadFile(File("spam", 0)));
  testing::WriteFile(File("ham", 900), testing::ReadFile(File("spam", 1)));
  for (const char* command : {"-c", "-m"}) {
    SCOPED_TRACE(command);
    const std::string dictionary = Dictionary(std::string("copies") + command);
    Train(command, dictionary);
    EXPECT_EQ(Totals(dictionary), "11/13");
    const ProgramRun run = Learn(dictionary, "--ham", File("spam", 1));
    EXPECT_EQ(run.out, File("spam", 1) + ": already learned as ham, unchanged\n");
    EXPECT_EQ(Learn(dictionary, "--spam", File("spam", 0)).exitStatus, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, LearnedOnceTest, ::testing::Values(Form::kLmdb, Form::kRedis),
                         [](const ::testing::TestParamInfo<Form>& info) {
                           return std::string(info.param == Form::kLmdb ? "Lmdb" : "Redis");
                         });

}  // namespace
}  // namespace rurizuvod

// The utility's commands on a dictionary kept in Redis, against a private
// redis-server: the same training gives the same tokens, counts and verdicts
// as the text form; learner processes on two spellings of one server at once
// give exactly the counts of one after the other; reports never show the
// password.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/hostile_redis_server.h"
#include "support/redis_test_server.h"
#include "support/synthetic_mail.h"
#include "support/test_support.h"

namespace rurizuvod::testing {
namespace {

// The lines -v prints for each message (name and result), in order.
std::vector<std::string> Verdicts(const std::string& output) {
  std::vector<std::string> verdicts;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(".eml:") != std::string::npos) verdicts.push_back(line);
  }
  return verdicts;
}

// The "Result=" line of -s.
std::string ResultLine(const std::string& output) {
  const std::size_t at = output.find("Result=");
  return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

// Starts the utility in the background, its output thrown away.
pid_t StartRurizuvod(const std::vector<std::string>& args) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
    std::vector<std::string> copies(args);
    std::string program = RURIZUVOD_EXE;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return child;
}

int WaitFor(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RedisCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RURIZUVOD_START_REDIS(server_);
    for (const char* side : {"spam", "ham", "spam2", "ham2", "test"}) MakeFolder(dir_.File(side));
    WriteSyntheticMail(dir_.File("spam"), MailKind::kSpam, 40, 1, "s");
    WriteSyntheticMail(dir_.File("ham"), MailKind::kHam, 60, 2, "h");
    WriteSyntheticMail(dir_.File("spam2"), MailKind::kSpam, 10, 3, "t");
    WriteSyntheticMail(dir_.File("ham2"), MailKind::kHam, 10, 4, "u");
    WriteSyntheticMail(dir_.File("test"), MailKind::kSpam, 15, 5, "v");
    WriteSyntheticMail(dir_.File("test"), MailKind::kHam, 15, 6, "w");
  }

  ScopedRegistry registry_;
  TempDir dir_;
  RedisTestServer server_;
};

// -c, -m and -p into Redis leave the tokens and counts -c, -m and -p leave
// in the text form, and -v gives the same verdict for every message, by
// either spelling of the server.
TEST_F(RedisCommandsTest, TheFormsAgreeOnTokensCountsAndVerdicts) {
  const std::string text = dir_.File("dictionary.tab");
  const std::string tcp = server_.TcpPath("?prefix=agree");
  const std::string socket = server_.UnixPath("?prefix=agree");
  const struct {
    const char* step;
    std::vector<std::string> args;  // the dictionary goes after the flag
  } steps[] = {
      {"create", {"-c", "", dir_.File("spam"), dir_.File("ham")}},
      {"merge", {"-m", "", dir_.File("spam2"), dir_.File("ham2")}},
      {"prune", {"-p", ""}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    for (const std::string& dictionary : {text, tcp}) {
      std::vector<std::string> args = step.args;
      args[1] = dictionary;
      ASSERT_EQ(RunRurizuvod(args).exitStatus, 1);  // the utility always ends with 1
    }
    const DictionaryDump want = DumpTextDictionary(text);
    ASSERT_FALSE(want.tokens.empty());
    EXPECT_TRUE(DumpRedisDictionary(socket) == want);
    EXPECT_EQ(Verdicts(RunRurizuvod({"-v", socket, dir_.File("test")}).out),
              Verdicts(RunRurizuvod({"-v", text, dir_.File("test")}).out));
  }
  const std::string message = dir_.File("test") + "/v000.eml";
  EXPECT_EQ(ResultLine(RunRurizuvod({"-s", tcp, message}).out),
            ResultLine(RunRurizuvod({"-s", text, message}).out));
}

// -c that reads no message replaces a dictionary that holds something only
// as the text form does: never; into a prefix that holds nothing it makes
// the empty dictionary.
TEST_F(RedisCommandsTest, CreateFromNothingKeepsWhatIsThere) {
  MakeFolder(dir_.File("empty"));
  const std::string kept = server_.TcpPath("?prefix=kept");
  ASSERT_EQ(RunRurizuvod({"-c", kept, dir_.File("spam"), dir_.File("ham")}).exitStatus, 1);
  const DictionaryDump before = DumpRedisDictionary(kept);
  ASSERT_FALSE(before.tokens.empty());
  const ProgramRun refused = RunRurizuvod({"-c", kept, dir_.File("empty"), dir_.File("empty")});
  EXPECT_NE(refused.out.find("left unchanged: no message was read"), std::string::npos) << refused.out;
  EXPECT_TRUE(DumpRedisDictionary(kept) == before);

  const std::string fresh = server_.TcpPath("?prefix=fresh");
  const ProgramRun made = RunRurizuvod({"-c", fresh, dir_.File("empty"), dir_.File("empty")});
  EXPECT_EQ(made.out.find("left unchanged"), std::string::npos) << made.out;
}

// A number written in letters ("ba" for 26), a word any tokenizer keeps.
std::string Letters(int number) {
  std::string word;
  do {
    word.insert(word.begin(), static_cast<char>('a' + number % 26));
    number /= 26;
  } while (number > 0);
  return word;
}

// used_memory of the server's INFO memory.
long long UsedMemory(const RedisTestServer& server) {
  const RedisReply reply = server.Command({"INFO", "memory"});
  const std::string_view text = RedisValue(reply.get()).Text();
  const std::size_t at = text.find("used_memory:");
  return at == std::string_view::npos ? 0 : std::atoll(std::string(text.substr(at + 12, 20)).c_str());
}

// A -c that runs into the server's memory limit (noeviction) leaves the
// dictionary in use as it was; a server that may evict keys is refused to
// every writer, with a line that says why, and scoring goes on.
TEST_F(RedisCommandsTest, ACreateThatFailsAndAnEvictingServerChangeNothing) {
  // Messages of many words each of their own, so the dictionary outweighs
  // what else the server holds; each word is in four messages (so it outlives
  // the create's purge), and each message has one word of its own (so no two
  // are the same message, which a store with a digest record counts once).
  for (const char* side : {"wide-spam", "wide-ham"}) {
    MakeFolder(dir_.File(side));
    for (int m = 0; m < 40; ++m) {
      std::string body = "From: a@example.com\r\nSubject: words\r\n\r\nmessage" + Letters(m) + " ";
      for (int w = 0; w < 400; ++w)
        body += std::string(side[5] == 's' ? "spam" : "ham") + Letters((m % 10) * 1000 + w) + " ";
      WriteFile(dir_.File(side) + "/m" + std::to_string(m) + ".eml", body + "\r\n");
    }
  }
  const std::string path = server_.TcpPath("?prefix=full");
  const long long empty = UsedMemory(server_);
  ASSERT_EQ(RunRurizuvod({"-c", path, dir_.File("wide-spam"), dir_.File("wide-ham")}).exitStatus, 1);
  const DictionaryDump before = DumpRedisDictionary(path);
  ASSERT_FALSE(before.tokens.empty());
  const long long full = UsedMemory(server_);
  ASSERT_GT(full, empty);
  // Room for about half of a second copy.
  ASSERT_TRUE(server_.Command({"CONFIG", "SET", "maxmemory", std::to_string(full + (full - empty) / 2)}));
  const ProgramRun create = RunRurizuvod({"-c", path, dir_.File("wide-spam"), dir_.File("wide-ham")});
  EXPECT_NE(create.out.find("OOM"), std::string::npos) << create.out;
  EXPECT_NE(create.out.find("the create failed part way: the dictionary was left as it was"),
            std::string::npos)
      << create.out;
  EXPECT_TRUE(DumpRedisDictionary(path) == before);
  ASSERT_TRUE(server_.Command({"CONFIG", "SET", "maxmemory", "0"}));
  EXPECT_LT(UsedMemory(server_), full + (full - empty) / 4) << "the partial copy was removed";

  ASSERT_TRUE(server_.Command({"CONFIG", "SET", "maxmemory-policy", "allkeys-lru"}));
  const char* const evicting = "maxmemory-policy is allkeys-lru: it may drop dictionary keys";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-c", path, dir_.File("spam"), dir_.File("ham")},
                                             {"-m", path, dir_.File("spam2"), dir_.File("ham2")}}) {
    const ProgramRun run = RunRurizuvod(args);
    SCOPED_TRACE(args[0]);
    EXPECT_NE(run.out.find(evicting), std::string::npos) << run.out;
  }
  EXPECT_TRUE(DumpRedisDictionary(path) == before);
  EXPECT_NE(RunRurizuvod({"-s", path, dir_.File("test") + "/v000.eml"}).out.find("<SP>"), std::string::npos);
}

// Eight learner processes at once, half on the TCP spelling and half on the
// unix socket, give exactly the counts of the same merges one by one.
TEST_F(RedisCommandsTest, ConcurrentLearnersFromTwoHostsLoseNothing) {
  const std::string text = dir_.File("dictionary.tab");
  std::vector<std::pair<std::string, std::string>> folders;
  for (int i = 0; i < 8; ++i) {
    const std::string spam = dir_.File("spam-" + std::to_string(i));
    const std::string ham = dir_.File("ham-" + std::to_string(i));
    MakeFolder(spam);
    MakeFolder(ham);
    WriteSyntheticMail(spam, MailKind::kSpam, 12, 100 + i, "s" + std::to_string(i) + "-");
    WriteSyntheticMail(ham, MailKind::kHam, 12, 200 + i, "h" + std::to_string(i) + "-");
    folders.emplace_back(spam, ham);
  }
  for (const auto& [spam, ham] : folders) ASSERT_EQ(RunRurizuvod({"-m", text, spam, ham}).exitStatus, 1);
  std::vector<pid_t> learners;
  for (int i = 0; i < 8; ++i) {
    const std::string path = i % 2 == 0 ? server_.TcpPath("?prefix=many") : server_.UnixPath("?prefix=many");
    learners.push_back(StartRurizuvod({"-m", path, folders[i].first, folders[i].second}));
  }
  for (pid_t learner : learners) EXPECT_EQ(WaitFor(learner), 1);
  const DictionaryDump want = DumpTextDictionary(text);
  const DictionaryDump got = DumpRedisDictionary(server_.UnixPath("?prefix=many"));
  EXPECT_EQ(got.spamMessages, 96);
  EXPECT_EQ(got.hamMessages, 96);
  EXPECT_TRUE(got == want);
}

// A server that drips its answer or announces a huge one: scoring fails
// open (no verdict, the usual untagged result) once the store timeout has
// passed, with one line that says why.
TEST(RedisCommandsHostileServerTest, ScoringFailsOpen) {
  ScopedRegistry registry;
  TempDir dir;
  WriteSyntheticMail(dir.path(), MailKind::kSpam, 1, 1);
  const std::string message = dir.File("m000.eml");
  const struct {
    const char* head;
    const char* drip;
    const char* why;
  } cases[] = {{"+", "a", "the server did not answer in time"},
               {"$999999999999\r\n", "x", "larger than any answer"}};
  for (const auto& c : cases) {
    HostileRedisServer server(c.head, c.drip);
    const ProgramRun run = RunRurizuvod({"-s", server.Path(), message});
    SCOPED_TRACE(c.head);
    EXPECT_NE(run.out.find(c.why), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// Every line that names the dictionary shows the password masked.
TEST(RedisCommandsPasswordTest, NoReportShowsThePassword) {
  ScopedRegistry registry;
  TempDir dir;
  RedisTestServer server({"--requirepass", "pw-x1"});
  RURIZUVOD_START_REDIS(server);
  MakeFolder(dir.File("spam"));
  MakeFolder(dir.File("ham"));
  WriteSyntheticMail(dir.File("spam"), MailKind::kSpam, 3, 1);
  WriteSyntheticMail(dir.File("ham"), MailKind::kHam, 3, 2);
  const std::string path = "redis://:pw-x1@127.0.0.1:" + std::to_string(server.port());
  const std::string wrong = "redis://:pw-x2@127.0.0.1:" + std::to_string(server.port());
  const std::string message = dir.File("spam") + "/m000.eml";
  const std::vector<std::vector<std::string>> runs = {{"-c", path, dir.File("spam"), dir.File("ham")},
                                                      {"-m", path, dir.File("spam"), dir.File("ham")},
                                                      {"-s", path, message},
                                                      {"-v", path, dir.File("ham")},
                                                      {"-p", path},
                                                      {"-s", wrong, message},
                                                      {"-s", "redis://:pw-x1@127.0.0.1:0", message}};
  for (const auto& args : runs) {
    const ProgramRun run = RunRurizuvod(args);
    SCOPED_TRACE(args[0] + " " + args[1]);
    EXPECT_EQ(run.out.find("pw-x"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("redis://:***@127.0.0.1:"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_NE(RunRurizuvod({"-s", path, message}).out.find("<SP>"), std::string::npos);
}

}  // namespace
}  // namespace rurizuvod::testing

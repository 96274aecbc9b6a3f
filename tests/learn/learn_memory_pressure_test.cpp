// rurizuvod-learn under the address-space cap a mail host's IMAP process
// runs with (256 MiB): a message larger than the cap itself is learned and
// taken back whole, from a file and from standard input, under either
// tokenizer, so no step ever holds the message whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/filter_settings.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ProgramRun;
using testing::RunProgram;
using testing::TempDir;

constexpr std::size_t kCapKiB = 256 * 1024;
constexpr std::size_t kMessageBytes = (kCapKiB + 16 * 1024) * 1024;

// A mail of about kMessageBytes, its body one line many times over.
void WriteLargeMessage(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  ASSERT_TRUE(file);
  const std::string header =
      "From: sender@example.org\r\nTo: user@example.net\r\nSubject: a very large offer\r\n"
      "Received: from relay.example by mx.example\r\nX-Mailer: bulk 1.0\r\n\r\n";
  const std::string line = "Discount pharmacy winners claim the jackpot bonus offer today only\r\n";
  std::string block;
  while (block.size() < (1u << 20)) block += line;
  ASSERT_EQ(std::fwrite(header.data(), 1, header.size(), file.get()), header.size());
  for (std::size_t written = header.size(); written < kMessageBytes; written += block.size()) {
    ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file.get()), block.size());
  }
}

struct CapCase {
  const char* name;
  const char* settings;  // registry values
  bool fromInput;
};

class LearnMemoryPressure : public ::testing::Test {
 protected:
  // The learner run with its address space capped, standard input from the
  // message, spooling it into the test's folder.
  ProgramRun LearnCapped(const std::string& store, const char* action, bool fromInput) const {
    std::vector<std::string> args = {
        "-c",        "ulimit -v \"$1\" && export TMPDIR=\"$2\" && shift 2 && exec \"$@\" < \"$0\"",
        message_,    std::to_string(kCapKiB),
        dir_.path(), RURIZUVOD_LEARN_EXE,
        "-d",        store,
        action};
    if (!fromInput) args.push_back(message_);
    return RunProgram("/bin/sh", args);
  }

  std::string Dump(const std::string& store) const {
    const ProgramRun run = RunProgram(RURIZUVOD_DICT_EXE, {"dump", store});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.out;
  }

  testing::ScopedRegistry registry_;
  TempDir dir_;
  const std::string message_ = dir_.File("large.eml");
};

TEST_F(LearnMemoryPressure, AMessageLargerThanTheCapLearnsAndUnlearnsWhole) {
  if (testing::kSanitizedBuild)
    GTEST_SKIP() << "sanitizer shadow memory does not fit under an address-space cap";
  WriteLargeMessage(message_);
  const CapCase cases[] = {
      {"classic tokenizer, header tokens, a file", "\"Bayesian Header Tokens\"=dword:00000001\r\n", false},
      {"classic tokenizer, standard input", "", true},
      {"full-text tokenizer, a file", "\"Bayesian Tokenizer\"=dword:00000001\r\n", false},
      {"full-text tokenizer, standard input", "\"Bayesian Tokenizer\"=dword:00000001\r\n", true},
  };
  int number = 0;
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.name);
    registry_.Write("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + std::string(kFilterKey) + "]\r\n" + c.settings);
    const std::string store = "lmdb:" + dir_.File("store" + std::to_string(++number));
    const std::string shown = c.fromInput ? "-" : message_;
    const ProgramRun learned = LearnCapped(store, "--spam", c.fromInput);
    EXPECT_EQ(learned.exitStatus, 0) << learned.err;
    EXPECT_EQ(learned.out, shown + ": learned as spam\n");
    const std::string dump = Dump(store);
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "Token\t1\t0\r");
    EXPECT_NE(dump.find("jackpot"), std::string::npos);
    const ProgramRun unlearned = LearnCapped(store, "--unspam", !c.fromInput);
    EXPECT_EQ(unlearned.exitStatus, 0) << unlearned.err;
    EXPECT_EQ(unlearned.out, (c.fromInput ? message_ : "-") + ": unlearned from spam\n");
    EXPECT_EQ(Dump(store), "Token\t0\t0\r\n");
  }
}

}  // namespace
}  // namespace rurizuvod

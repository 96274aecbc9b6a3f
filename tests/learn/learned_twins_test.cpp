// Twins: a message learned, then another that differs from it in one place
// taken back or learned on the other side, through the real program. Under
// every tokenizer and header setting the two are either one message (taking
// one back or moving it undoes exactly what learning the other did) or two
// (the record says the second was never learned), never half of one. And a
// record made when messages were named by their author fields and body
// alone is still found and taken back whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/filter_settings.h"
#include "dictionary/token_dictionary.h"
#include "learn/message_learning.h"
#include "message/message_source.h"
#include "message/message_tokenizer.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/test_support.h"
#include "training/message_training.h"

namespace rurizuvod {
namespace {

using testing::ProgramRun;
using testing::RunProgram;
using testing::TempDir;

constexpr const char* kEmptyDump = "Token\t0\t0\r\n";

const std::string kMessage =
    "Return-Path: <bulk@sender.example>\r\n"
    "Received: from mx.sender.example by mx.example; Mon, 1 Jan 2024 00:00:00 +0000\r\n"
    "From: Offers <offers@sender.example>\r\n"
    "To: user@example.net\r\n"
    "Subject: Exclusive pharmacy offer\r\n"
    "Date: Mon, 1 Jan 2024 00:00:00 +0000\r\n"
    "Message-ID: <a1@sender.example>\r\n"
    "X-Mailer: BulkMailer 5.1\r\n"
    "Reply-To: answers@sender.example\r\n"
    "Organization: Sender Corporation\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "Claim your discount pharmacy prize today, winners announced tomorrow.\r\n";

struct Setting {
  const char* name;
  const char* values;  // registry values
};

const Setting kSettings[] = {
    {"classic", ""},
    {"classic with header tokens", "\"Bayesian Header Tokens\"=dword:00000001\r\n"},
    {"full text", "\"Bayesian Tokenizer\"=dword:00000001\r\n"},
};

struct Twin {
  const char* name;
  std::string prepend;  // header lines put first
  const char* from;     // text replaced ("" none)
  const char* to;
  const char* same;  // per setting: 'S' one message, 'D' two
};

const Twin kTwins[] = {
    {"relayed again", "Received: from relay.example by mx2.example\r\n", "", "", "SDS"},
    {"tagged by a filter", "X-QV-Bayesian: 99.000000\r\n", "", "", "SDS"},
    {"delivered", "Delivered-To: someone@example.net\r\n", "", "", "SDS"},
    {"another Return-Path", "", "<bulk@sender.example>", "<other@elsewhere.example>", "SDD"},
    {"another X-Mailer", "", "BulkMailer 5.1", "OtherMailer 7.0", "SDD"},
    {"another Reply-To", "", "answers@sender.example", "replies@elsewhere.example", "SDD"},
    {"another Organization", "", "Sender Corporation", "Elsewhere Limited", "SDD"},
    // Not an author field, but it changes what the body's text reads as.
    {"a transfer encoding", "Content-Transfer-Encoding: base64\r\n", "", "", "DDD"},
    {"another Subject", "", "Exclusive pharmacy", "Limited pharmacy", "DDD"},
    {"another Date", "", "Date: Mon, 1 Jan", "Date: Tue, 2 Jan", "DDD"},
    {"another body", "", "winners announced", "winners revealed", "DDD"},
};

std::string TwinOf(const Twin& twin) {
  std::string message = twin.prepend + kMessage;
  if (twin.from[0] != '\0') message.replace(message.find(twin.from), std::string(twin.from).size(), twin.to);
  return message;
}

class LearnedTwinsTest : public ::testing::Test {
 protected:
  ProgramRun Learn(const std::string& store, const char* action, const std::string& file) const {
    return RunProgram(RURIZUVOD_LEARN_EXE, {"-d", store, action, file});
  }

  // Runs one step and checks its line and status.
  void Step(const std::string& store, const char* action, const std::string& file,
            const std::string& says) const {
    const ProgramRun run = Learn(store, action, file);
    EXPECT_EQ(run.out, file + ": " + says + "\n") << action << " " << run.err;
    EXPECT_EQ(run.exitStatus, says.find("unchanged") == std::string::npos ? 0 : 1) << action;
  }

  std::string Dump(const std::string& store) const {
    const ProgramRun run = RunProgram(RURIZUVOD_DICT_EXE, {"dump", store});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.out;
  }

  // A store that learned the given files, in order, on the given sides.
  std::string Reference(const std::vector<std::pair<std::string, const char*>>& learned) {
    const std::string store = "lmdb:" + dir_.File("reference" + std::to_string(++stores_));
    for (const auto& [file, action] : learned) EXPECT_EQ(Learn(store, action, file).exitStatus, 0);
    return Dump(store);
  }

  void UseSettings(const Setting& setting) const {
    registry_.Write("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + std::string(kFilterKey) + "]\r\n" +
                    setting.values);
  }

  testing::ScopedRegistry registry_;
  TempDir dir_;
  int stores_ = 0;
};

TEST_F(LearnedTwinsTest, TwinsAreOneMessageOrTwoNeverHalfOfOne) {
  const std::string original = dir_.File("original.eml");
  testing::WriteFile(original, kMessage);
  for (std::size_t s = 0; s < std::size(kSettings); ++s) {
    UseSettings(kSettings[s]);
    for (const Twin& twin : kTwins) {
      SCOPED_TRACE(std::string(kSettings[s].name) + ", " + twin.name);
      const std::string other = dir_.File("twin.eml");
      testing::WriteFile(other, TwinOf(twin));
      const bool same = twin.same[s] == 'S';
      const std::string store = "lmdb:" + dir_.File("store" + std::to_string(++stores_));
      Step(store, "--spam", original, "learned as spam");
      const std::string learned = Dump(store);
      // Taken back through the twin: all of it, or nothing.
      Step(store, "--unspam", other, same ? "unlearned from spam" : "not learned as spam, unchanged");
      EXPECT_EQ(Dump(store), same ? kEmptyDump : learned);
      // Moved through the twin: the store is the twin learned as ham alone,
      // or both learned, each on its side.
      if (same) Step(store, "--spam", original, "learned as spam");
      Step(store, "--ham", other, same ? "moved from spam to ham" : "learned as ham");
      EXPECT_EQ(Dump(store),
                same ? Reference({{other, "--ham"}}) : Reference({{original, "--spam"}, {other, "--ham"}}));
      // And everything taken back leaves nothing.
      Step(store, "--unham", original,
           same ? "unlearned from ham" : "learned as spam, not as ham, unchanged");
      if (!same) {
        Step(store, "--unham", other, "unlearned from ham");
        Step(store, "--unspam", original, "unlearned from spam");
      }
      EXPECT_EQ(Dump(store), kEmptyDump);
    }
  }
}

// A store whose record holds messages by their message digest alone, as
// stores learned before did: the same message is found there under every
// setting, moved and taken back whole.
TEST_F(LearnedTwinsTest, AnEarlierRecordIsFoundAndTakenBackWhole) {
  const std::string original = dir_.File("original.eml");
  testing::WriteFile(original, kMessage);
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    UseSettings(setting);
    const std::string store = "lmdb:" + dir_.File("store" + std::to_string(++stores_));
    {
      auto dictionary = std::make_unique<TokenDictionary>();
      auto source = std::make_unique<MessageSource>();
      ConsoleCapture quiet;
      LoadFilterSettings();
      StoreDictionaryPath(*dictionary, store.c_str());
      ASSERT_TRUE(OpenDictionary(*dictionary, OpenMode::kWrite).ok());
      StoreOf(*dictionary).RecordTokenizer(Settings().tokenizer);
      learn::MessageDigests digests;
      ASSERT_TRUE(learn::ReadLearnedMessage(*dictionary, *source, original, TrainingSide::kSpam, &digests));
      ASSERT_NE(digests.learned, digests.message);
      ASSERT_EQ(
          LearnTokens(*dictionary, source->tokens, TrainingSide::kSpam, LearnAction::kLearn, digests.message),
          LearnResult::kChanged);
      ReleaseTokenList(source->tokens);
      StoreOf(*dictionary).Close();
    }
    EXPECT_EQ(Dump(store), Reference({{original, "--spam"}}));
    Step(store, "--spam", original, "already learned as spam, unchanged");
    Step(store, "--ham", original, "moved from spam to ham");
    EXPECT_EQ(Dump(store), Reference({{original, "--ham"}}));
    Step(store, "--unham", original, "unlearned from ham");
    EXPECT_EQ(Dump(store), kEmptyDump);
  }
}

}  // namespace
}  // namespace rurizuvod

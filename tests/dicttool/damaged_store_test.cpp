// Damaged lmdb: stores (cut short, emptied, single bits flipped) are refused
// with a line that says so by every program that opens them, and never
// crash one; a program that only reads leaves the files as they are.
#include <gtest/gtest.h>
#include <lmdb.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dicttool/dictionary_contents.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ProgramRun;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kMessage = "From: a@example.org\nSubject: cheap pills\n\ncheap pills casino winner\n";

class DamagedStoreTest : public ::testing::Test {
 protected:
  // A store of well over 1 MB, written once for every case.
  static void SetUpTestSuite() {
    pristine_ = new TempDir;
    dicttool::DictionaryContents contents;
    contents.totals = MessageTotals{4000, 5000};
    for (uint32_t i = 0; i < 60000; ++i)
      contents.tokens.push_back(
          {testing::ScrambledToken(i), TokenCounts{int32_t(i % 7), int32_t(i % 5), true}});
    std::sort(contents.tokens.begin(), contents.tokens.end(),
              [](const auto& a, const auto& b) { return a.token < b.token; });
    dicttool::CopyReport report;
    ASSERT_TRUE(dicttool::WriteContents("lmdb:" + pristine_->File("store"), contents, &report));
    data_ = new std::string(ReadFile(pristine_->File("store/data.mdb")));
    ASSERT_GT(data_->size(), std::size_t{1} << 20);
  }
  static void TearDownTestSuite() {
    delete data_;
    delete pristine_;
  }

  void SetUp() override {
    testing::MakeFolder(dir_.File("store"));
    WriteFile(dir_.File("message.eml"), kMessage);
  }

  // What each program did with the damaged store; the files after each.
  struct Outcome {
    const char* program;
    ProgramRun run;
    bool refused = false;    // said the store is damaged
    bool filesKept = false;  // data.mdb byte for byte as before
  };

  std::vector<Outcome> RunEveryProgram(const std::string& damaged) {
    const std::string store = "lmdb:" + dir_.File("store");
    const std::string message = dir_.File("message.eml");
    const struct {
      const char* name;
      std::string program;
      std::vector<std::string> args;
    } programs[] = {
        {"rurizuvod -s", RURIZUVOD_EXE, {"-s", store, message}},
        {"rurizuvod-dict stats", RURIZUVOD_DICT_EXE, {"stats", store}},
        {"rurizuvod-dict dump", RURIZUVOD_DICT_EXE, {"dump", store}},
        {"rurizuvod-pipe -t", RURIZUVOD_PIPE_EXE, {"-t", "-d", store}},
        {"rurizuvod-learn --spam", RURIZUVOD_LEARN_EXE, {"-d", store, "--spam", message}},
    };
    std::vector<Outcome> outcomes;
    for (const auto& p : programs) {
      WriteFile(dir_.File("store/data.mdb"), damaged);
      Outcome outcome{p.name, RunProgram(p.program, p.args, p.args[0] == "-t" ? kMessage : "")};
      const std::string said = outcome.run.out + outcome.run.err;
      outcome.refused = said.find("the store is damaged") != std::string::npos;
      outcome.filesKept = ReadFile(dir_.File("store/data.mdb")) == damaged;
      outcomes.push_back(std::move(outcome));
    }
    return outcomes;
  }

  static void ExpectNoCrash(const Outcome& outcome) {
    SCOPED_TRACE(outcome.program);
    EXPECT_NE(outcome.run.exitStatus, -1) << "ended by a signal: " << outcome.run.err;
    EXPECT_EQ(outcome.run.err.find("Sanitizer"), std::string::npos) << outcome.run.err;
  }

  static TempDir* pristine_;
  static std::string* data_;
  testing::ScopedRegistry registry_;
  TempDir dir_;
};

TempDir* DamagedStoreTest::pristine_ = nullptr;
std::string* DamagedStoreTest::data_ = nullptr;

// Cut short anywhere (nothing left, the meta pages only, part of the tree)
// the store is refused by every program, which says so, and none of them
// writes to it or makes a new store of what is left.
TEST_F(DamagedStoreTest, ACutStoreIsRefusedByEveryProgramAndLeftAsItIs) {
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{8192}, std::size_t{100000}, std::size_t{1000000}}) {
    SCOPED_TRACE("cut to " + std::to_string(length));
    for (const Outcome& outcome : RunEveryProgram(data_->substr(0, length))) {
      SCOPED_TRACE(outcome.program);
      ExpectNoCrash(outcome);
      EXPECT_TRUE(outcome.refused) << outcome.run.out << outcome.run.err;
      EXPECT_TRUE(outcome.filesKept);
      const std::string program = outcome.program;
      if (program == "rurizuvod -s") {
        EXPECT_NE(outcome.run.out.find("Loading Dictionary Failed: lmdb:"), std::string::npos);
      } else if (program == "rurizuvod-learn --spam") {
        EXPECT_EQ(outcome.run.exitStatus, 3);
      } else {
        EXPECT_NE(outcome.run.exitStatus, 0);
      }
    }
  }
}

// The same byte damaged in every page (so that whatever a program reads
// meets it): the programs that read every page or write refuse the store,
// and no program is ended by a signal or a failed assertion in LMDB.
TEST_F(DamagedStoreTest, DamageInEveryPageIsRefusedByWalksAndWrites) {
  const struct {
    const char* what;
    std::size_t offset;  // in the page
    int bit;
  } cases[] = {
      {"page number", 4, 0},
      {"page kind", 10, 0},
      {"start of the free space", 13, 6},
      {"end of the free space", 15, 6},
      {"end of the free space", 15, 7},
      {"first entry's offset", 17, 7},
      {"first entry's header", 23, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", bit " + std::to_string(c.bit));
    std::string damaged = *data_;
    for (std::size_t page = 2 * 4096; page + 4096 <= damaged.size(); page += 4096)
      damaged[page + c.offset] = static_cast<char>(damaged[page + c.offset] ^ (1 << c.bit));
    for (const Outcome& outcome : RunEveryProgram(damaged)) {
      ExpectNoCrash(outcome);
      const std::string program = outcome.program;
      if (program.starts_with("rurizuvod-dict") || program.starts_with("rurizuvod-learn")) {
        EXPECT_TRUE(outcome.refused) << program << ": " << outcome.run.err;
        EXPECT_NE(outcome.run.exitStatus, 0) << program;
        EXPECT_TRUE(outcome.filesKept) << program;
      }
    }
  }
}

// A single bit flipped anywhere: each program works or refuses the store,
// and none is ended by a signal.
TEST_F(DamagedStoreTest, ASingleFlippedBitNeverCrashesAProgram) {
  std::mt19937 random(27);
  for (int i = 0; i < 16; ++i) {
    std::string damaged = *data_;
    const std::size_t at = random() % damaged.size();
    const int bit = static_cast<int>(random() % 8);
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
    SCOPED_TRACE("bit " + std::to_string(bit) + " of byte " + std::to_string(at));
    for (const Outcome& outcome : RunEveryProgram(damaged)) ExpectNoCrash(outcome);
  }
}

// Writes one record straight into a store's named database, past every
// check the store makes: damage a program could not have made.
void Plant(const std::string& folder, const char* database, const std::string& key,
           const std::string& value) {
  MDB_env* env = nullptr;
  ASSERT_EQ(mdb_env_create(&env), 0);
  mdb_env_set_maxdbs(env, 4);
  ASSERT_EQ(mdb_env_open(env, folder.c_str(), 0, 0644), 0);
  MDB_txn* txn = nullptr;
  MDB_dbi dbi = 0;
  ASSERT_EQ(mdb_txn_begin(env, nullptr, 0, &txn), 0);
  ASSERT_EQ(mdb_dbi_open(txn, database, 0, &dbi), 0);
  MDB_val k{key.size(), const_cast<char*>(key.data())};
  MDB_val v{value.size(), const_cast<char*>(value.data())};
  ASSERT_EQ(mdb_put(txn, dbi, &k, &v, 0), 0);
  ASSERT_EQ(mdb_txn_commit(txn), 0);
  mdb_env_close(env);
}

// check reads every form whole and tells each kind of damage with exit 1,
// a sound dictionary with exit 0; it changes nothing.
TEST_F(DamagedStoreTest, CheckTellsDamageInEveryForm) {
  const std::string folder = dir_.File("store");
  const std::string store = "lmdb:" + folder;
  const std::string text = dir_.File("dictionary.tab");
  const std::string message = dir_.File("message.eml");
  const struct {
    const char* what;
    std::string dictionary;
    std::function<void()> damage;  // made to a fresh store (and text file) holding one learned message
    const char* said;              // in the damage line; null: sound
  } cases[] = {
      {"a sound store", store, [] {}, nullptr},
      {"a sound text file", text, [] {}, nullptr},
      {"a cut store", store, [&] { WriteFile(folder + "/data.mdb", data_->substr(0, 100000)); },
       "shorter than the pages it uses"},
      {"an empty store", store, [&] { WriteFile(folder + "/data.mdb", ""); }, "damaged"},
      {"a page of the tree damaged", store,
       [&] {
         std::string bytes = *data_;
         bytes[bytes.size() / 2 / 4096 * 4096 + 15] ^= 0x40;
         WriteFile(folder + "/data.mdb", bytes);
       },
       "page "},
      {"more learned spam than the spam total", store,
       [&] { Plant(folder, "digests", std::string(32, 'd'), "S"); }, "the digest record holds 2 spam"},
      {"a digest entry of another length", store, [&] { Plant(folder, "digests", "short", "H"); },
       "no digest and side"},
      {"a token without a pair of counts", store, [&] { Plant(folder, "tokens", "pills!", "abc"); },
       "hold no pair of counts"},
      {"a negative count in a text file", text,
       [&] { WriteFile(text, "Token\t1\t0\r\ncheap\t-4\t0\r\npills\t1\t0\r\n"); }, "negative count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder);
    std::filesystem::remove(text);
    ASSERT_EQ(RunProgram(RURIZUVOD_LEARN_EXE, {"-d", store, "--spam", message}).exitStatus, 0);
    ASSERT_EQ(RunProgram(RURIZUVOD_LEARN_EXE, {"-d", text, "--spam", message}).exitStatus, 0);
    c.damage();
    const std::string before = c.dictionary == text ? ReadFile(text) : ReadFile(folder + "/data.mdb");
    const ProgramRun run = RunProgram(RURIZUVOD_DICT_EXE, {"check", c.dictionary});
    EXPECT_EQ(run.exitStatus, c.said == nullptr ? 0 : 1) << run.out << run.err;
    if (c.said == nullptr) {
      EXPECT_TRUE(run.out.ends_with(": no damage found\n")) << run.out;
    } else {
      EXPECT_NE(run.out.find(": damaged: "), std::string::npos) << run.out << run.err;
      EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out << run.err;
    }
    EXPECT_EQ(c.dictionary == text ? ReadFile(text) : ReadFile(folder + "/data.mdb"), before);
  }
}

}  // namespace
}  // namespace rurizuvod

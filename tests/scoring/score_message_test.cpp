/*
 * Tests ScoreMessage end to end: each test writes a dictionary and a message into a temporary
 * folder, scores the message, turns the MessageScore into its record text with FormatScoreRecord
 * and compares both that record and the console output captured during scoring. The fixture shares
 * the global Dictionary() and Settings() across calls, so a test that changes a setting or loads a
 * dictionary affects every later call until it is reset.
 */
#include "scoring/score_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/filter_settings.h"
#include "message/message_source.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Totals 1000 and 1000; columns are token, spam count, ham count.
constexpr const char* kDictionary =
    "Token\t1000\t1000\n"
    "winner\t30\t10\n"
    "prize\t5\t0\n"
    "agenda\t0\t9\n"
    "zeroes\t0\t0\n";

// Builds a success record in the order FormatScoreRecord writes it: word count, words found, SV,
// CV and SP. The ratios are passed as text so each expectation matches the six-decimal printing
// exactly.
std::string Record(int words, int found, const char* sv, const char* cv, const char* sp) {
  return "<RESULT><WC>" + std::to_string(words) + "</WC><WF>" + std::to_string(found) + "</WF><SV>" + sv +
         "</SV><CV>" + cv + "</CV><SP>" + sp + "</SP></RESULT>";
}

// printed_ holds only the output of the most recent ScorePath call, so each check of it must
// follow the Score call it belongs to.
class ScoreMessageTest : public ::testing::Test {
 protected:
  // Loads the small dictionary and throws its load lines away.
  void LoadSample() {
    WriteFile(dir_.File("dict.txt"), kDictionary);
    ConsoleCapture capture;
    LoadDictionary(Dictionary(), dir_.File("dict.txt").c_str());
  }
  // Scores a message whose body is `body`; returns the record and keeps
  // what was printed in printed_.
  std::string Score(const std::string& body) {
    // The leading newline gives the message an empty header block, so all of `body` is read as
    // body text.
    WriteFile(dir_.File("message.eml"), "\n" + body + "\n");
    return ScorePath(dir_.File("message.eml"));
  }
  std::string ScorePath(const std::string& path) {
    // The capture covers only the scoring call, so printed_ receives the mode line and nothing
    // from loading.
    ConsoleCapture capture;
    const MessageScore score = ScoreMessage(Dictionary(), path.c_str());
    printed_ = capture.Take();
    return RecordOf(score);
  }
  static std::string RecordOf(const MessageScore& score) {
    // The buffer is sized by kScoreRecordSize, and sizeof record passes that same bound to the
    // formatter.
    char record[kScoreRecordSize];
    FormatScoreRecord(score, record, sizeof record);
    return record;
  }
  TempDir dir_;
  std::string printed_;
};

TEST_F(ScoreMessageTest, UnreadablePathsGiveTheFailureRecordSilently) {
  LoadSample();
  // Three ways the read fails: a missing file, a path that is a folder, and a 2000-character name.
  // Each gives the FAIL record and prints nothing, even with a dictionary loaded.
  for (const std::string& path : {dir_.File("missing.eml"), dir_.path(), std::string(2000, 'x')}) {
    EXPECT_EQ(ScorePath(path), "<RESULT>FAIL</RESULT>") << path.substr(0, 40);
    EXPECT_EQ(printed_, "");
  }
}

TEST_F(ScoreMessageTest, WithoutADictionaryEveryScoreIsNeutral) {
  // With no dictionary loaded, words are still counted but none is found, so SP stays at the
  // neutral 40 and no mode line is printed.
  EXPECT_EQ(Score(""), Record(0, 0, "0.000000", "0.000000", "40.000000"));
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(Score("winner winner prize"), Record(3, 0, "0.000000", "0.000000", "40.000000"));
  EXPECT_EQ(printed_, "");  // no mode line without a dictionary
}

struct ScoreCase {
  const char* body;
  std::string record;
  const char* modeLine;
};

TEST_F(ScoreMessageTest, RecordsAgainstALoadedDictionary) {
  LoadSample();
  std::string prize25;
  for (int i = 0; i < 25; ++i) prize25 += "prize ";
  // Against totals of 1000 and 1000, "winner" gives SV 30/1000 = 0.03 and CV 10/1000 = 0.01, so SP
  // = 0.03/(0.03+0.01) = 75. "prize" (5, 0) reaches the 99 bound, while "agenda" (0, 9) and
  // "zeroes" (0, 0) give 1. Unknown words are counted but not found, and SP stays at 40.
  const ScoreCase cases[] = {
      {"", Record(0, 0, "0.000000", "0.000000", "40.000000"), " W: 0.400000\n"},
      {"win a cat", Record(0, 0, "0.000000", "0.000000", "40.000000"), " W: 0.400000\n"},  // all under 4
      {"winner", Record(1, 1, "0.030000", "0.010000", "75.000000"), " W: 0.750000\n"},
      {prize25.c_str(), Record(25, 25, "0.000000", "0.000000", "99.000000"), " W: 0.990000\n"},
      {"agenda", Record(1, 1, "0.000000", "0.000000", "1.000000"), " W: 0.010000\n"},
      {"zeroes zeroes zeroes", Record(3, 3, "0.000000", "0.000000", "1.000000"), " W: 0.010000\n"},
      {"unknown words here", Record(3, 0, "0.000000", "0.000000", "40.000000"), " W: 0.400000\n"},
  };
  for (const ScoreCase& c : cases) {
    EXPECT_EQ(Score(c.body), c.record) << c.body;
    EXPECT_EQ(printed_, c.modeLine) << c.body;
  }
}

TEST_F(ScoreMessageTest, ModeLineFollowsTheCalculationMode) {
  LoadSample();
  const struct {
    int32_t mode;
    const char* line;
  } cases[] = {{0, "R: 0.750000\n"},
               {1, " F: 0.750000\n"},
               {2, " W: 0.750000\n"},
               {7, " W: 0.750000\n"},
               {-1, " W: 0.750000\n"}};
  // Mode 0 prints "R:" with no leading space and mode 1 prints " F:". Mode 2 and the out-of-range
  // values 7 and -1 all print " W:".
  for (const auto& c : cases) {
    Settings().calculationMode = c.mode;
    Score("winner");
    EXPECT_EQ(printed_, c.line) << c.mode;
  }
}

// Chi-square combining on small dictionaries: SP carries the indicator, the
// mode line says " X:", and words, found words and ratios are as always.
TEST_F(ScoreMessageTest, ChiSquareCombiningOnSmallDictionaries) {
  const struct {
    const char* name;
    const char* dictionary;  // token, spam count, ham count
    const char* body;
    std::string record;
    const char* modeLine;
  } cases[] = {
      {"all spam", "Token\t100\t100\nviagra\t40\t0\ncasino\t20\t0\n", "viagra casino",
       Record(2, 2, "0.000000", "0.000000", "99.999969"), " X: 1.000000\n"},
      {"all ham", "Token\t100\t100\nmeeting\t0\t30\nagenda\t0\t10\n", "meeting agenda agenda",
       Record(3, 3, "0.000000", "0.000000", "0.000083"), " X: 0.000001\n"},
      {"mixed", kDictionary, "winner agenda prize unknown", Record(4, 3, "0.030000", "0.010000", "50.267498"),
       " X: 0.502675\n"},
      {"none known", kDictionary, "unknown words here zeroes",
       Record(4, 1, "0.000000", "0.000000", "50.000000"), " X: 0.500000\n"},
      {"a total of 0", "Token\t0\t50\nprize\t5\t0\nagenda\t0\t9\n", "prize agenda",
       Record(2, 2, "0.000000", "0.000000", "0.055494"), " X: 0.000555\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_.File("dict.txt"), c.dictionary);
    {
      ConsoleCapture capture;
      // Each case loads its own dictionary and unloads it at the end, so no counts carry over into
      // the next case.
      LoadDictionary(Dictionary(), dir_.File("dict.txt").c_str());
    }
    // Both modes give the same record and the " X:" line, which shows that chi-square combining
    // ignores the calculation mode.
    for (int32_t mode : {0, 2}) {  // the calculation mode plays no part
      Settings().calculationMode = mode;
      Settings().combiningMethod = 1;
      EXPECT_EQ(Score(c.body), c.record);
      EXPECT_EQ(printed_, c.modeLine);
    }
    // combiningMethod is global, so it is set back to 0 for the tests that follow.
    Settings().combiningMethod = 0;
    {
      ConsoleCapture capture;
      UnloadDictionary(Dictionary());
    }
  }
}

// The header-tokens value reaches the reader: header words count and score.
TEST_F(ScoreMessageTest, HeaderTokensFollowTheSetting) {
  LoadSample();
  // "X-Offer: winner prize" is the only header line; the blank line ends the headers and "agenda"
  // is the whole body.
  WriteFile(dir_.File("headers.eml"), "X-Offer: winner prize\n\nagenda\n");
  const struct {
    int32_t headerTokens;
    std::string record;
  } cases[] = {
      {0, Record(1, 1, "0.000000", "0.000000", "1.000000")},
      // agenda 0.01, X-Offer: unknown 0.4, winner 0.75, prize 0.99
      {1, Record(4, 3, "0.030000", "0.010000", "66.666664")},
  };
  for (const auto& c : cases) {
    // With 0, only the body's "agenda" is counted (1 word, SP 1). With 1, the header's words are
    // counted and scored as well.
    Settings().headerTokens = c.headerTokens;
    EXPECT_EQ(ScorePath(dir_.File("headers.eml")), c.record) << c.headerTokens;
  }
  Settings().headerTokens = 0;
}

TEST_F(ScoreMessageTest, ScoringTwiceGivesTheSameRecord) {
  LoadSample();
  std::string first = Score("winner agenda prize prize unknown");
  // Scoring the same file a second time must give the first record, so the first ScoreMessage call
  // leaves nothing that changes the next.
  EXPECT_EQ(ScorePath(dir_.File("message.eml")), first);
}

// One record reused across messages scores each exactly as a fresh record
// does: a long text, many tokens, a multipart body or a failed read before a
// message leaves nothing behind in the next one's score.
TEST_F(ScoreMessageTest, AReusedRecordScoresLikeAFreshOne) {
  LoadSample();
  std::string many;
  // This gives 1000 tokens: 500 distinct "wordN" tokens, each followed by "winner".
  for (int i = 0; i < 500; ++i) many += "word" + std::to_string(i) + " winner ";
  const std::string messages[] = {
      "\n" + many + "\n",
      "\nprize\n",
      "Subject: winner agenda\r\n\r\nagenda agenda\r\n",
      "",  // written, then made unreadable below
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nwinner prize\n--b--\n",
      "\nwin\n",
      "\n",
  };
  // A single MessageSource is allocated once and passed to every reused call, so anything left in
  // it from one message would reach the next.
  auto shared = std::make_unique<MessageSource>();
  int number = 0;
  for (const std::string& text : messages) {
    const std::string path = dir_.File("m" + std::to_string(number++));
    // An empty text is never written, so that path does not exist and the failed read happens in
    // the middle of the sequence.
    if (!text.empty()) WriteFile(path, text);
    ConsoleCapture capture;
    // The call without a source gives the reference record. Both calls share one capture, and each
    // Take returns only the lines printed since the last one.
    const std::string fresh = RecordOf(ScoreMessage(Dictionary(), path.c_str()));
    const std::string freshLines = capture.Take();
    const std::string reused = RecordOf(ScoreMessage(Dictionary(), path.c_str(), *shared));
    EXPECT_EQ(reused, fresh) << path;
    EXPECT_EQ(capture.Take(), freshLines) << path;
  }
}

}  // namespace
}  // namespace rurizuvod

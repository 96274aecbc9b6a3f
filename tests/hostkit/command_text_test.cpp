// Command texts: built only when the engine reads back exactly the values
// given, checked against the engine's own field reader.
#include "hostkit/command_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "filterhost/command_text.h"
#include "platform/output/console.h"

namespace rurizuvod::hostkit {
namespace {

// A field as the engine takes it from a command.
std::string EngineField(const std::string& command, const char* tag) {
  // For the tag "FILENAME" this builds "<FILENAME>" and "</FILENAME>".
  const std::string open = std::string("<") + tag + ">";
  const std::string close = std::string("</") + tag + ">";
  CommandField value;
  ConsoleCapture quiet;  // a refused field prints a line
  TakeCommandField(command.c_str(), open.c_str(), close.c_str(), &value);
  // A field that is not in the command reads back as empty, as the absent ACTION does below.
  return value.c_str();
}

// Whether LoadCommand and ScoreCommand, respectively, build a command for the value.
struct ValueCase {
  const char* name;
  std::string value;
  bool loadAccepts;
  bool scoreAccepts;
};

TEST(CommandText, BuildsOnlyWhatTheEngineReadsBack) {
  // The length limit falls between 1023 and 1024 bytes. A value holding its own closing tag is
  // refused by both commands, but ACTION or an opening CMDFILE tag is refused only by the score
  // command, which carries those fields. Lower-case tags pass, since tags are matched with their
  // case, and a NUL byte is refused.
  const ValueCase cases[] = {
      {"plain path", "/var/spool/a.msg", true, true},
      {"1023 bytes", std::string(1023, 'p'), true, true},
      {"1024 bytes", std::string(1024, 'p'), false, false},
      {"a lone <", "/tmp/a<b", true, true},
      {"its own opening tag", "/tmp/<FILENAME>x", true, true},
      {"its own closing tag", "/tmp/a</FILENAME>b", false, false},
      {"an action", "/tmp/a<ACTION>TRAIN-SPAM</ACTION>", true, false},
      {"an envelope", "/tmp/a<CMDFILE>/tmp/e", true, false},
      {"another field's closing tag", "/tmp/a</CMDFILE>", true, true},
      {"lower-case tags", "/tmp/<action>train-spam</action>", true, true},
      {"a NUL byte", std::string("/tmp/a\0b", 8), false, false},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every command that is built must read back exactly the value given.
    const std::optional<std::string> load = LoadCommand(c.value);
    ASSERT_EQ(load.has_value(), c.loadAccepts);
    if (load) {
      EXPECT_EQ(EngineField(*load, "FILENAME"), c.value);
    }

    const std::optional<std::string> score = ScoreCommand(c.value, "/spool/e.env");
    ASSERT_EQ(score.has_value(), c.scoreAccepts);
    if (score) {
      EXPECT_EQ(EngineField(*score, "FILENAME"), c.value);
      EXPECT_EQ(EngineField(*score, "CMDFILE"), "/spool/e.env");
      // No message path may bring a training action into a score command.
      EXPECT_EQ(EngineField(*score, "ACTION"), "");
    }
  }
}

TEST(CommandText, EnvelopeValuesAreCheckedAlike) {
  const struct {
    const char* value;
    bool accepted;
  } cases[] = {
      {"/spool/e.env", true},
      {"/spool/e</FILENAME>", true},  // the message's field ends before it
      {"/spool/e</CMDFILE>x", false},
      {"/spool/<FILENAME>e", false},
      {"/spool/<ACTION>TRAIN-HAM</ACTION>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The envelope value goes into CMDFILE, after the message's FILENAME field.
    const std::optional<std::string> score = ScoreCommand("/spool/m.eml", c.value);
    ASSERT_EQ(score.has_value(), c.accepted);
    if (!score) continue;
    EXPECT_EQ(EngineField(*score, "FILENAME"), "/spool/m.eml");
    EXPECT_EQ(EngineField(*score, "CMDFILE"), c.value);
  }
}

TEST(CommandText, FieldsAndTheirOrder) {
  // FILENAME comes before CMDFILE, and the one-argument ScoreCommand writes no CMDFILE field at
  // all.
  EXPECT_EQ(LoadCommand("/d.tab"), "<FILENAME>/d.tab</FILENAME>");
  EXPECT_EQ(LoadCommand(""), "");  // the engine loads the registry's default dictionary
  EXPECT_EQ(ScoreCommand("/m.eml"), "<FILENAME>/m.eml</FILENAME>");
  EXPECT_EQ(ScoreCommand("/m.eml", "/m.env"), "<FILENAME>/m.eml</FILENAME><CMDFILE>/m.env</CMDFILE>");
}

}  // namespace
}  // namespace rurizuvod::hostkit

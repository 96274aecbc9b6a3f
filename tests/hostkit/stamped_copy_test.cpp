// The stamped copy a block at a time, against the whole-line rule it keeps:
// every score header line (blanks before the colon too) and its continuation
// lines left out, the new one after the last header line, whatever the
// lines' lengths and wherever the 64 KiB blocks split them.
#include "hostkit/stamped_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "hostkit/descriptor.h"
#include "hostkit/score_header.h"
#include "support/test_support.h"

namespace rurizuvod::hostkit {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A line the copy leaves out: a score header line, or the name and so many
// blanks that the first 1,025 bytes still do not tell.
bool LeftOut(const std::string& line) {
  constexpr std::size_t kHeld = 1025;
  if (IsScoreHeaderLine(line)) return true;
  return line.size() > kHeld &&
         MatchScoreHeaderLine(std::string_view(line).substr(0, kHeld)) == HeaderLineMatch::kUndecided;
}

// The rule as it reads with whole lines at hand.
std::string StampedByWholeLines(const std::string& message, const std::string& value) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < message.size();) {
    const std::size_t end = message.find('\n', at);
    const std::size_t next = end == std::string::npos ? message.size() : end + 1;
    lines.push_back(message.substr(at, next - at));
    at = next;
  }
  const std::string lineEnd =
      !lines.empty() && lines[0].size() >= 2 && lines[0].compare(lines[0].size() - 2, 2, "\r\n") == 0 ? "\r\n"
                                                                                                      : "\n";
  std::string out;
  bool dropping = false;
  bool lastKeptEnds = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line[0] == '\r' || line[0] == '\n') {
      out += ScoreHeaderLine(value, lineEnd);
      for (std::size_t j = i; j < lines.size(); ++j) out += lines[j];
      return out;
    }
    if (dropping && (line[0] == ' ' || line[0] == '\t')) continue;
    dropping = LeftOut(line);
    if (dropping) continue;
    out += line;
    lastKeptEnds = line.back() == '\n';
  }
  if (!lastKeptEnds) out += lineEnd;
  return out + ScoreHeaderLine(value, lineEnd);
}

std::string StampedCopy(const std::string& message, const std::string& value, TempDir& dir) {
  WriteFile(dir.File("in"), message);
  const Descriptor in(::open(dir.File("in").c_str(), O_RDONLY | O_CLOEXEC));
  const Descriptor out(::open(dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  EXPECT_TRUE(WriteStampedMessage(in.get(), out.get(), value).ok());
  return ReadFile(dir.File("out"));
}

// Lines of every kind, some long enough to cross the 64 KiB blocks.
std::string RandomMessage(std::mt19937& random) {
  const std::string ends[] = {"\r\n", "\n"};
  const std::string lineEnd = ends[random() % 2];
  const std::string kinds[] = {
      "Subject: s", "X-QV-Bayesian: 1.0", "x-qv-bayesian \t: 2", "X-QV-Bayesian-Note: k",
      " folded",    "\tfolded",           "X-QV-Bayesian",       "X-QV-Bayesia",
      "From: a@b"};
  std::string message;
  const int lines = static_cast<int>(random() % 12);
  for (int i = 0; i < lines; ++i) {
    message += kinds[random() % std::size(kinds)];
    if (random() % 5 == 0) message += std::string(random() % 150000, random() % 2 ? 'x' : ' ');
    message += lineEnd;
  }
  switch (random() % 3) {
    case 0:
      message += lineEnd + "body X-QV-Bayesian: 3\n" + std::string(random() % 100000, 'b');
      break;
    case 1:
      message += "Last: no line end";
      break;
    default:
      break;
  }
  return message;
}

TEST(StampedCopy, KeepsTheWholeLineRuleAcrossBlocks) {
  TempDir dir;
  std::mt19937 random(22);
  for (int round = 0; round < 150; ++round) {
    const std::string message = RandomMessage(random);
    SCOPED_TRACE(round);
    const std::string copied = StampedCopy(message, "12.500000", dir);
    const std::string expected = StampedByWholeLines(message, "12.500000");
    const auto [differs, unused] =
        std::mismatch(copied.begin(), copied.end(), expected.begin(), expected.end());
    ASSERT_TRUE(copied == expected) << "sizes " << copied.size() << " and " << expected.size()
                                    << ", first difference at " << (differs - copied.begin()) << ": "
                                    << copied.substr(differs - copied.begin(), 60);
  }
}

// Lines whose start is split by a block's end, and a name padded with more
// blanks than any header holds: taken for a forged header and left out.
TEST(StampedCopy, DecidesOnLineStartsSplitByBlocksAndPaddedNames) {
  TempDir dir;
  const std::string filler = "X-Filler: " + std::string(65536 - 10 - 2 - 5, 'f') + "\r\n";  // ends 5 short
  const struct {
    const char* name;
    std::string message;
    std::string expected;
  } cases[] = {
      {"forged header split by the block end", filler + "X-QV-Bayesian : 0.0\r\n\r\nbody\r\n",
       filler + "X-QV-Bayesian: 7\r\n\r\nbody\r\n"},
      {"kept header split by the block end", filler + "X-QV-Bayesian-Note: n\r\n\r\nbody\r\n",
       filler + "X-QV-Bayesian-Note: n\r\nX-QV-Bayesian: 7\r\n\r\nbody\r\n"},
      {"padded name",
       "A: 1\n"
       "X-QV-Bayesian" +
           std::string(5000, ' ') + ": 99\n\tmore\nB: 2\n\nbody\n",
       "A: 1\nB: 2\nX-QV-Bayesian: 7\n\nbody\n"},
      {"padded name, no colon", "X-QV-Bayesian" + std::string(3000, '\t') + "x\n\nbody\n",
       "X-QV-Bayesian: 7\n\nbody\n"},
      {"a few blanks, no colon", "X-QV-Bayesian   x\n\nbody\n",
       "X-QV-Bayesian   x\nX-QV-Bayesian: 7\n\nbody\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StampedCopy(c.message, "7", dir), c.expected);
  }
}

}  // namespace
}  // namespace rurizuvod::hostkit

#include "platform/files/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/folder_listing.h"
#include "platform/files/unique_fd.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct Read {
  std::string bytes;
  bool atEnd;
};

std::vector<Read> ReadAll(const std::string& path, FileMode mode, std::size_t size) {
  LineReader reader;
  EXPECT_TRUE(reader.Open(path.c_str(), mode));
  std::vector<Read> lines;
  std::vector<char> buffer(size);
  std::size_t length = 0;
  while (reader.ReadLine(buffer.data(), size, &length)) {
    lines.push_back({std::string(buffer.data(), length), reader.AtEnd()});
  }
  EXPECT_TRUE(reader.AtEnd());
  return lines;
}

TEST(LineReader, TextModeTurnsCrLfIntoLfAndKeepsLoneCr) {
  TempDir dir;
  WriteFile(dir.File("m"), "a\r\nb\rc\n\r\nlast");
  auto lines = ReadAll(dir.File("m"), FileMode::kText, 64);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].bytes, "a\n");
  EXPECT_EQ(lines[1].bytes, "b\rc\n");
  EXPECT_EQ(lines[2].bytes, "\n");
  EXPECT_EQ(lines[3].bytes, "last");
  // Like feof: only the read that ran into the end sets the flag.
  EXPECT_FALSE(lines[2].atEnd);
  EXPECT_TRUE(lines[3].atEnd);
}

TEST(LineReader, BinaryModePassesBytesAndNuls) {
  TempDir dir;
  WriteFile(dir.File("m"), std::string("a\r\nb\0c\n", 7));
  auto lines = ReadAll(dir.File("m"), FileMode::kBinary, 64);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].bytes, "a\r\n");
  EXPECT_EQ(lines[1].bytes, std::string("b\0c\n", 4));
}

TEST(LineReader, LongLinesArriveInPiecesOfSizeMinusOne) {
  TempDir dir;
  WriteFile(dir.File("m"), std::string(10, 'x') + "\n");
  auto lines = ReadAll(dir.File("m"), FileMode::kText, 4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].bytes, "xxx");
  EXPECT_EQ(lines[3].bytes, "x\n");
}

TEST(LineReader, CrLfSplitAcrossTheInternalBufferStillTranslates) {
  TempDir dir;
  std::string text(64 * 1024 - 1, 'y');
  text += "\r\nz\r\n";
  WriteFile(dir.File("m"), text);
  auto lines = ReadAll(dir.File("m"), FileMode::kText, 128 * 1024);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].bytes.size(), 64u * 1024u);
  EXPECT_EQ(lines[0].bytes.back(), '\n');
  EXPECT_EQ(lines[1].bytes, "z\n");
}

// Text mode must equal translating the whole file first and then cutting it
// like fgets, whatever the piece size and wherever the internal buffer ends.
TEST(LineReader, MatchesTranslateThenCutOnRandomCrLfText) {
  TempDir dir;
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  const std::size_t sizes[] = {2, 3, 5, 64, 2048, 70000};
  for (int round = 0; round < 6; ++round) {
    std::string raw;
    std::size_t length = round < 3 ? 300 : 140000;
    for (std::size_t i = 0; i < length; ++i) raw += "ab\r\n\r"[next() % 5];
    WriteFile(dir.File("m"), raw);
    std::string translated;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
      translated += raw[i];
    }
    for (std::size_t size : sizes) {
      std::vector<std::string> expected;
      for (std::size_t at = 0; at < translated.size();) {
        std::size_t n = 0;
        while (n < size - 1 && at + n < translated.size()) {
          if (translated[at + n++] == '\n') break;
        }
        expected.push_back(translated.substr(at, n));
        at += n;
      }
      std::vector<std::string> got;
      for (const Read& line : ReadAll(dir.File("m"), FileMode::kText, size)) got.push_back(line.bytes);
      ASSERT_EQ(got, expected) << "round " << round << " size " << size;
    }
  }
}

// The reader knows the file's size from the open and stops at it without a
// further read; sizes around its 64 KiB buffer, a lone CR at the very end,
// and a file that grows after the open all read whole.
TEST(LineReader, ReadsWholeFilesOfEverySizeAndFilesThatGrow) {
  TempDir dir;
  struct Case {
    std::size_t size;
    const char* last;  // the file's last bytes
  };
  const Case cases[] = {{0, ""},       {1, "\r"},       {2, "\r\n"},     {65535, "\r"},
                        {65536, "\r"}, {65536, "\r\n"}, {65537, "\r\n"}, {131072, "z"}};
  for (const Case& test : cases) {
    const std::size_t tail = std::strlen(test.last);
    std::string text(test.size - tail, 'x');
    for (std::size_t i = 100; i < text.size(); i += 1000) text[i] = '\n';
    text += test.last;
    WriteFile(dir.File("m"), text);
    std::string joined;
    for (const Read& line : ReadAll(dir.File("m"), FileMode::kBinary, 4096)) joined += line.bytes;
    EXPECT_EQ(joined, text) << test.size;
  }

  for (std::size_t before : {6u, 70000u}) {
    WriteFile(dir.File("grows"), std::string(before, 'g'));
    LineReader reader;
    ASSERT_TRUE(reader.Open(dir.File("grows").c_str(), FileMode::kBinary));
    const std::string grown = std::string(2 * before, 'g') + "end\n";
    WriteFile(dir.File("grows"), grown);  // rewritten in place, longer
    std::vector<char> line(4096);
    std::size_t length = 0;
    std::string joined;
    while (reader.ReadLine(line.data(), line.size(), &length)) joined.append(line.data(), length);
    EXPECT_EQ(joined, grown) << before;
  }
}

TEST(LineReader, RefusesMissingFilesAndFolders) {
  TempDir dir;
  LineReader reader;
  EXPECT_FALSE(reader.Open(dir.File("absent").c_str(), FileMode::kText));
  EXPECT_FALSE(reader.Open(dir.path().c_str(), FileMode::kText));
  char buffer[8];
  EXPECT_FALSE(reader.ReadLine(buffer, sizeof buffer));
}

// Only regular files are read: a FIFO is refused without waiting for a
// writer, and a device such as /dev/zero (which would never end) is refused.
TEST(LineReader, RefusesEverythingButRegularFiles) {
  TempDir dir;
  WriteFile(dir.File("plain"), "line\n");
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir.File("fed fifo").c_str(), 0600), 0);
  // A writer holds the second FIFO open, so even a blocking open would return.
  UniqueFd writer(::open(dir.File("fed fifo").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(writer.valid());
  ASSERT_EQ(::write(writer.get(), "x\n", 2), 2);
  ASSERT_EQ(::symlink("plain", dir.File("link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.File("zero link").c_str()), 0);
  struct Case {
    std::string path;
    bool opens;
    int error;
  };
  const Case cases[] = {
      {dir.File("plain"), true, 0},        {dir.File("link"), true, 0},
      {dir.File("fifo"), false, EINVAL},   {dir.File("fed fifo"), false, EINVAL},
      {"/dev/zero", false, EINVAL},        {dir.File("zero link"), false, EINVAL},
      {"/dev/null", false, EINVAL},        {dir.path(), false, EISDIR},
      {dir.File("absent"), false, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LineReader reader;
    errno = 0;
    const bool opened = reader.Open(c.path.c_str(), FileMode::kBinary);
    const int error = errno;
    EXPECT_EQ(opened, c.opens);
    if (!c.opens) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(reader.IsOpen(), c.opens);
  }
}

// Scoring a FIFO or a device reads exactly as scoring a missing file does.
TEST(LineReader, ARefusedMessageReadsAsOneThatCannotBeOpened) {
  TempDir dir;
  WriteFile(dir.File("d.tab"), "Token\t1\t1\r\nabc\t1\t0\r\n");
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  auto scored = [&](const std::string& message) {
    testing::ProgramRun run = testing::RunRurizuvod({"-s", dir.File("d.tab"), message});
    std::string out = testing::MaskTimes(run.out);
    out.replace(out.find(message), message.size(), "MESSAGE");
    return out;
  };
  const std::string missing = scored(dir.File("absent"));
  EXPECT_NE(missing.find("Result=<RESULT>FAIL</RESULT>"), std::string::npos);
  EXPECT_EQ(scored(dir.File("fifo")), missing);
  EXPECT_EQ(scored("/dev/zero"), missing);
}

}  // namespace
}  // namespace rurizuvod

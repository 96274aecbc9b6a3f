/*
 * Tests ReadMessage, which reads the file named in a MessageSource and fills its analysed text and
 * length under the MessageReadSettings it is given. The cases walk the header pass, single-part
 * and multipart bodies with their transfer encodings, and HTML stripping whose tag state carries
 * across lines and parts. They also cover the bounds the reader keeps: the 2047-character piece,
 * the text budget, the boundary length and the nesting depth. Most cases write bytes to a
 * temporary file and compare the whole text. Direct calls check failures, header-line capture and
 * WalkMultipart itself.
 */
#include "message/message_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/fixed_text.h"
#include "config/filter_settings.h"
#include "message/message_text.h"
#include "message/multipart_walker.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::TempDir;
using testing::WriteFile;

const std::string kFixtures = std::string(RURIZUVOD_FIXTURES) + "/message/";

// Reads the file and returns the analysed text, checking that the record's
// length and the string agree.
std::string ReadText(const std::string& path, int32_t* result = nullptr,
                     const MessageReadSettings& settings = {}) {
  // A fresh source for each read, so nothing from an earlier message can leak into this one.
  auto source = std::make_unique<MessageSource>();
  CopyBounded(source->path, sizeof source->path, path);
  int32_t status = ReadMessage(*source, settings);
  if (result != nullptr) *result = status;
  // The length field must match the NUL-terminated string, so the text holds no NUL byte and no
  // stale tail.
  EXPECT_EQ(static_cast<std::size_t>(source->textLength), std::strlen(source->text)) << path;
  EXPECT_LT(source->textLength, kMessageTextLimit);
  return std::string(source->text, static_cast<std::size_t>(source->textLength));
}

// A new temporary directory per call, and default settings.
std::string ReadBytes(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir.File("message"), bytes);
  return ReadText(dir.File("message"));
}

struct ReaderCase {
  const char* name;
  std::string message;
  std::string text;
};

// Compares whole texts, so an extra or missing line end fails the case.
void RunCases(const ReaderCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(ReadBytes(cases[i].message), cases[i].text) << cases[i].name;
  }
}

TEST(ReadMessage, FixtureMessages) {
  // The HTML line with its tags removed, as read when stripping is on. The tag-only lines become
  // the empty lines around it.
  const std::string html = "\nHello boldworld\n\n";
  struct {
    const char* file;
    int32_t processHtml;
    std::string text;
  } cases[] = {
      {"subject_base64.eml", 1,
       "Amazing offer today\nCheap pills shipped overnight\nNo prescription needed\n"},
      // The alternative's text and HTML parts are read, the image is not, and
      // the part after the nested walk is still found.
      {"mixed_alternative_image.eml", 1,
       "Weekly letter\nPlain caf\xE9 greeting\n continued\n" + html + "After the image\n"},
      {"mixed_alternative_image.eml", 0,
       "Weekly letter\nPlain caf\xE9 greeting\n continued\n<html><body>\n<p>Hello <b>bold</b>world</p>\n"
       "</body></html>\nAfter the image\n"},
      // An unquoted nested boundary gives the delimiter "--".
      {"nested_unquoted_boundary.eml", 1, "Unquoted\nfirst alternative\nsecond alternative\n"},
      // No nested boundary: the empty delimiter swallows every line until a
      // part-body line starting with "--" closes the nested level.
      {"nested_missing_boundary.eml", 1, "Missing\nafter nested\n"},
  };
  for (const auto& c : cases) {
    // The reader follows the settings it is given, never the process-wide ones.
    Settings().processHtml = 1 - c.processHtml;
    MessageReadSettings settings;
    settings.stripHtml = c.processHtml == 1;
    EXPECT_EQ(ReadText(kFixtures + c.file, nullptr, settings), c.text)
        << c.file << " processHtml " << c.processHtml;
  }
}

TEST(ReadMessage, MissingFileOrFolderGivesZeroAndEmptyText) {
  TempDir dir;
  auto source = std::make_unique<MessageSource>();
  // Stale text and length are planted first to show that a failed read clears them.
  CopyBounded(source->text, sizeof source->text, "stale");
  source->textLength = 5;
  CopyBounded(source->path, sizeof source->path, dir.File("absent"));
  EXPECT_EQ(ReadMessage(*source, MessageReadSettings{}), 0);
  EXPECT_STREQ(source->text, "");
  EXPECT_EQ(source->textLength, 0);
  // A folder instead of a file also yields 0.
  CopyBounded(source->path, sizeof source->path, dir.path());
  EXPECT_EQ(ReadMessage(*source, MessageReadSettings{}), 0);
}

TEST(ReadMessage, HeaderPass) {
  // "X-Long: " is 8 characters, plus 2039 makes 2047, filling one piece. The Subject line that
  // follows must still be recognised on its own.
  const std::string longHeader = "X-Long: " + std::string(2039, 'a');  // fills one 2047 piece
  // Only the Subject value is taken, followed by a line end, and a later Subject replaces an
  // earlier one. A missing space after the colon, a folded continuation or a last line without its
  // line end each lose text.
  const ReaderCase cases[] = {
      {"subject only", "Subject: Hi there\n\n", "Hi there\n"},
      {"later subject wins", "Subject: one\nSubject: two\n\nbody\n", "two\nbody\n"},
      {"any letter case", "SUBJECT: loud\n\n", "loud\n"},
      {"no space after colon", "Subject:tight\n\nbody\n", "body\n"},
      {"folded subject not added", "Subject: first\n second\n\nbody\n", "first\nbody\n"},
      {"last line without line end", "Subject: lost", ""},
      {"no blank line", "Subject: kept\nFrom: x", "kept\n"},
      {"CR LF line ends", "Subject: x\r\n\r\nline\r\n", "x\nline\n"},
      {"lone CR ends headers", "Subject: x\n\rjunk\nbody\n", "x\nbody\n"},
      {"long line in pieces", longHeader + "Subject: from the second piece\n\nbody\n",
       "from the second piece\nbody\n"},
      {"no subject, no body", "From: a\n\n", ""},
  };
  RunCases(cases, std::size(cases));
}

TEST(ReadMessage, SinglePartBody) {
  // Base64 output gets no line end of its own, so "QUJD" gives just "ABC". Consecutive decoded
  // lines run together, as in "ABCDEF".
  const ReaderCase cases[] = {
      {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\n\nsoft=\nbreak=3D\n",
       "soft\nbreak=\n"},
      {"encoding names any case", "content-transfer-encoding: BASE64\n\nQUJD\n", "ABC"},
      {"html kept in a single part", "Content-Type: text/html\n\n<b>bold</b>\n", "<b>bold</b>\n"},
      {"rejected base64 line adds nothing", "Content-Transfer-Encoding: base64\n\nQUJD\nQUJDRE-x\nREVG\n",
       "ABCDEF"},
      {"shorter base64 line after a longer one", "Content-Transfer-Encoding: base64\n\nQUJDREVGR0g=\nSUo=\n",
       "ABCDEFGHIJ"},
      {"base64 decoding to a zero byte first", "Content-Transfer-Encoding: base64\n\nAEFC\nQUJD\n", "ABC"},
      {"last body line without line end", "\nlast words", "last words"},
      {"multipart without boundary is one part", "Content-Type: multipart/mixed\n\n--x\nhello\n",
       "--x\nhello\n"},
      {"boundary before the multipart line ignored",
       "X-Note: boundary=\"zz\"\nContent-Type: multipart/mixed\n\n--zz\nraw\n", "--zz\nraw\n"},
      {"NUL bytes end the strings", std::string("Subject: a\0b\n\nx\0y\nz\n", 20), "axz\n"},
  };
  // In the NUL case each line is cut at its first NUL byte, dropping its line end too, so "a", "x"
  // and "z\n" join into "axz\n".
  RunCases(cases, std::size(cases));
}

TEST(ReadMessage, AppendRuleDropsWholePiecesThatDoNotFit) {
  // Each line is 2000 characters with its line end. Seven make 14,000; the eighth is dropped
  // whole, yet the later "short\n" still fits, giving 14,006.
  const std::string line(1999, 'a');
  std::string body;
  for (int i = 0; i < 8; ++i) body += line + "\n";  // the eighth would reach 16000
  body += "short\n";
  EXPECT_EQ(ReadBytes("\n" + body), std::string((line + "\n")) + (line + "\n") + (line + "\n") +
                                        (line + "\n") + (line + "\n") + (line + "\n") + (line + "\n") +
                                        "short\n");

  // A line of 3000 characters arrives as pieces of 2047 and 954.
  const std::string text = ReadBytes("\n" + std::string(3000, 'b') + "\n");
  // The 3000-character line comes back whole with its line end, though it was read as two pieces.
  EXPECT_EQ(text, std::string(3000, 'b') + "\n");

  // 15998 characters so far: a one-character piece fits, a two-character one
  // does not.
  std::string nearlyFull;
  for (int i = 0; i < 7; ++i) nearlyFull += line + "\n";
  nearlyFull += std::string(1997, 'c') + "\n";
  // Seven 2000-character lines plus 1998 make 15,998. The "xy" line is dropped, and the final
  // empty line adds 1, giving 15,999.
  EXPECT_EQ(ReadBytes("\n" + nearlyFull + "xy\n" + "\n").size(), 15999u);
}

// Every message built here has subject "s", top-level boundary "b" and a preamble line, so an
// expected text starts with "s\n".
std::string Multipart(const std::string& parts) {
  return "Subject: s\nContent-Type: multipart/mixed; boundary=\"b\"\n\npreamble\n" + parts;
}

TEST(ReadMessage, MultipartParts) {
  // Only text/plain and text/html parts contribute, matched by type without regard to letter case
  // and ignoring parameters. Each part's own transfer encoding applies, so the same "QUJD" decodes
  // in one part and stays raw in the other.
  const ReaderCase cases[] = {
      {"preamble and epilogue ignored", Multipart("--b\nContent-Type: text/plain\n\nbody\n--b--\nepilogue\n"),
       "s\nbody\n"},
      {"unquoted top-level boundary",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n", "x\n"},
      {"delimiters compare without case", Multipart("--B\nContent-Type: text/plain\n\nbody\n--B--\n"),
       "s\nbody\n"},
      {"charset and letter case", Multipart("--b\nContent-Type: Text/Plain; charset=utf-8\n\nyes\n--b--\n"),
       "s\nyes\n"},
      {"only text/plain and text/html",
       Multipart("--b\nContent-Type: text/plainer\n\nno\n--b\n"
                 "Content-Type: application/pdf\n\nno\n--b--\n"),
       "s\n"},
      {"nested mixed contributes nothing",
       Multipart("--b\nContent-Type: multipart/mixed; boundary=\"c\"\n\n--c\nContent-Type: "
                 "text/plain\n\nno\n--c--\n"
                 "--b\nContent-Type: text/plain\n\nyes\n--b--\n"),
       "s\nyes\n"},
      {"encoding is per part",
       Multipart("--b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\nQUJD\n--b\n"
                 "Content-Type: text/plain\n\nQUJD\n--b--\n"),
       "s\nABCQUJD\n"},
      {"missing close delimiter", Multipart("--b\nContent-Type: text/plain\n\nunclosed\n"), "s\nunclosed\n"},
      {"top-level encoding unused",
       "Content-Transfer-Encoding: base64\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
       "Content-Type: text/plain\n\nplain\n--b--\n",
       "plain\n"},
  };
  RunCases(cases, std::size(cases));
}

// The analysed text is the same either way; the header text holds the
// top-level header lines only when asked, and never a stale one.
TEST(ReadMessage, HeaderLinesAreKeptOnlyWhenAsked) {
  // "X-Pad: " is 7 characters, plus 1992 and the line end makes 2000. Nine such lines pass the
  // budget, so the last case keeps seven of them and then "To: x".
  const std::string longLine = "X-Pad: " + std::string(1992, 'p') + "\n";  // 2000 characters
  std::string crowded;
  for (int i = 0; i < 9; ++i) crowded += longLine;
  const struct {
    const char* name;
    std::string message;
    std::string headerText;
  } cases[] = {
      {"every line, folded ones too", "From: a@b\nSubject: hi\n folded\n\nbody\n",
       "From: a@b\nSubject: hi\n folded\n"},
      {"CR LF read as a line feed", "X-A: 1\r\n\r\nbody\r\n", "X-A: 1\n"},
      {"last line without line end not taken", "From: a\nTo: b", "From: a\n"},
      {"part headers not taken", Multipart("--b\nContent-Type: text/plain\nX-Part: no\n\nbody\n--b--\n"),
       "Subject: s\nContent-Type: multipart/mixed; boundary=\"b\"\n"},
      {"no header lines", "\nbody\n", ""},
      {"append rule drops whole lines", crowded + "To: x\n\nbody\n",
       longLine + longLine + longLine + longLine + longLine + longLine + longLine + "To: x\n"},
  };
  TempDir dir;
  auto source = std::make_unique<MessageSource>();
  CopyBounded(source->path, sizeof source->path, dir.File("m"));
  // Each case reads the same source three times: without header capture, with it, then without it
  // again. The third read must clear the header text the second one filled.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.File("m"), c.message);
    MessageReadSettings settings;
    ASSERT_EQ(ReadMessage(*source, settings), 1);
    const std::string plainText = source->text;
    EXPECT_EQ(source->headerTextLength, 0);

    settings.headerTokens = true;
    ASSERT_EQ(ReadMessage(*source, settings), 1);
    // Capturing header lines must leave the analysed text unchanged.
    EXPECT_EQ(source->text, plainText);
    EXPECT_EQ(std::string(source->headerText, static_cast<std::size_t>(source->headerTextLength)),
              c.headerText);
    EXPECT_EQ(std::strlen(source->headerText), static_cast<std::size_t>(source->headerTextLength));

    settings.headerTokens = false;
    ASSERT_EQ(ReadMessage(*source, settings), 1);
    EXPECT_STREQ(source->headerText, "");
    EXPECT_EQ(source->headerTextLength, 0);
  }
}

TEST(ReadMessage, HtmlTagStateCarriesAcrossLinesAndParts) {
  // The stripper treats the walk's first HTML line as already inside a tag, so text up to the
  // first '>' is lost. The in-tag state then persists across line ends and into the next HTML
  // part.
  const ReaderCase cases[] = {
      // The first HTML line of a walk starts inside a tag.
      {"first line starts inside", Multipart("--b\nContent-Type: text/html\n\nlost <b>x</b> kept\n--b--\n"),
       "s\nx kept\n"},
      {"line without > stays inside",
       Multipart("--b\nContent-Type: text/html\n\nno tag end\n>after\n--b--\n"), "s\nafter\n"},
      {"tag open across a line end",
       Multipart("--b\nContent-Type: text/html\n\n<p>one <a\nhref=x>two</a>\n--b--\n"), "s\none two\n"},
      {"words around tags are joined",
       Multipart("--b\nContent-Type: text/html\n\n<p>\nfirst<b>second</b>\n--b--\n"), "s\n\nfirstsecond\n"},
      {"state carries into the next html part",
       Multipart("--b\nContent-Type: text/html\n\n<p>\n--b\nContent-Type: text/html\n\ntail words\n--b--\n"),
       "s\n\ntail words\n"},
      {"html inside quoted-printable",
       Multipart("--b\nContent-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n"
                 "<p class=3D\"x\">in=\nside</p>\n--b--\n"),
       "s\nin\nside\n"},
  };
  RunCases(cases, std::size(cases));
}

TEST(ReadMessage, BoundariesTooLongForTheDelimiterBuffers) {
  // A boundary of exactly kMaxBoundaryLength still works; one character more does not.
  const std::string fits(kMaxBoundaryLength, 'q');
  const std::string tooLong(kMaxBoundaryLength + 1, 'q');
  const auto message = [](const std::string& boundary) {
    return "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n--" + boundary +
           "\nContent-Type: text/plain\n\nbody\n--" + boundary + "--\n";
  };
  EXPECT_EQ(ReadBytes(message(fits)), "body\n");
  // Too long for the top level: no boundary, the body is one part.
  EXPECT_EQ(ReadBytes(message(tooLong)),
            "--" + tooLong + "\nContent-Type: text/plain\n\nbody\n--" + tooLong + "--\n");
  // An over-long boundary leaves the body as one raw part: 603 + 25 + 1 + 5 + 605 = 1239 bytes,
  // all kept.
  EXPECT_EQ(ReadBytes(message(std::string(600, 'q'))).size(), 8u + 600 + 4 + 600 + 27);

  // Too long for a nested level: that alternative part is skipped.
  const auto nested = [](const std::string& boundary) {
    return Multipart("--b\nContent-Type: multipart/alternative; boundary=\"" + boundary + "\"\n\n--" +
                     boundary + "\nContent-Type: text/plain\n\ninner\n--" + boundary +
                     "--\n--b\nContent-Type: text/plain\n\n"
                     "outer\n--b--\n");
  };
  EXPECT_EQ(ReadBytes(nested(fits)), "s\ninner\nouter\n");
  // A nested boundary that is too long skips only that alternative part; the outer text part after
  // it is still read.
  EXPECT_EQ(ReadBytes(nested(tooLong)), "s\nouter\n");
  EXPECT_EQ(ReadBytes(nested(std::string(3000, 'q'))), "s\nouter\n");
}

// A text part, then `levels` multipart/alternative parts nested in each
// other, the innermost holding a text part.
std::string NestedAlternatives(int levels) {
  // Boundaries are "b0.", "b1." and so on. Level i opens the part whose boundary is "b(i+1).", so
  // each level has its own delimiter.
  std::string m =
      "Subject: deep\nContent-Type: multipart/mixed; boundary=\"b0.\"\n\n"
      "--b0.\nContent-Type: text/plain\n\nshallow\n";
  for (int i = 0; i < levels; ++i) {
    m += "--b" + std::to_string(i) + ".\nContent-Type: multipart/alternative; boundary=\"b" +
         std::to_string(i + 1) + ".\"\n\n";
  }
  m += "--b" + std::to_string(levels) + ".\nContent-Type: text/plain\n\ninnermost\n";
  // Closes from the innermost boundary outward, down to "b0.".
  for (int i = levels; i >= 0; --i) m += "--b" + std::to_string(i) + ".--\n";
  return m;
}

TEST(ReadMessage, NestingDepthIsBounded) {
  // With kMaxWalkDepth - 1 nested levels the innermost text is read. At kMaxWalkDepth it is
  // skipped, but the outer text still reads, and the same holds for 100,000 levels.
  EXPECT_EQ(ReadBytes(NestedAlternatives(kMaxWalkDepth - 1)), "deep\nshallow\ninnermost\n");
  EXPECT_EQ(ReadBytes(NestedAlternatives(kMaxWalkDepth)), "deep\nshallow\n");
  EXPECT_EQ(ReadBytes(NestedAlternatives(100000)), "deep\nshallow\n");
}

TEST(ReadMessage, BinaryJunkAndEndlessLines) {
  std::string junk;
  // 131 is odd, so it shares no factor with 256, and each run of 256 values of i yields every byte
  // value exactly once.
  for (int i = 0; i < 70000; ++i) junk += static_cast<char>((i * 131 + 7) % 256);
  const std::string endless(100000, 'z');
  // No text is checked: these cases pass if reading each mix of body and encoding, single-part and
  // inside HTML parts, simply finishes.
  for (const std::string& body : {junk, endless, std::string(5000, '\0'), std::string(5000, '=')}) {
    for (const char* encoding : {"quoted-printable", "base64", "7bit"}) {
      ReadBytes(std::string("Content-Transfer-Encoding: ") + encoding + "\n\n" + body);
      ReadBytes(Multipart("--b\nContent-Type: text/html\nContent-Transfer-Encoding: " +
                          std::string(encoding) + "\n\n" + body));
    }
  }
}

TEST(WalkMultipart, DelimiterWithoutRoomForItsCloseFormReadsNothing) {
  TempDir dir;
  // "--" plus 252 characters is 254. Its close form adds "--" for 256, and then WalkMultipart
  // reports 1 yet adds no text.
  const std::string delimiter = "--" + std::string(252, 'd');
  WriteFile(dir.File("m"), delimiter + "\nContent-Type: text/plain\n\nbody\n");
  LineReader file;
  ASSERT_TRUE(file.Open(dir.File("m").c_str(), FileMode::kText));
  auto source = std::make_unique<MessageSource>();
  EXPECT_EQ(WalkMultipart(file, *source, delimiter.c_str(), MessageReadSettings{}), 1);
  EXPECT_EQ(source->textLength, 0);
}

}  // namespace
}  // namespace rurizuvod

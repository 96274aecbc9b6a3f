// The XML document service: building, saving, loading, selecting, errors.
#include "persistence/forms/xml/xml_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "persistence/forms/xml/xml_error.h"
#include "platform/output/console.h"
#include "platform/output/event_log.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::HttpTestServer;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Runs `action`, which must throw XmlError, and returns the error's code.
template <typename Action>
uint32_t CodeRaisedBy(Action action) {
  // With no XmlError thrown, the test fails and 0 is returned, which matches no expected code
  // below.
  try {
    action();
  } catch (const XmlError& error) {
    return error.code();
  }
  ADD_FAILURE() << "no XmlError raised";
  return 0;
}

// Sets W before B, so the saved attribute order is W then B, then text, and appends. The returned
// node can serve as the next parent.
XmlNode Append(XmlDocument& document, XmlNode parent, const char* name, const char* w, const char* b,
               const char* text = nullptr) {
  XmlNewElement element = document.CreateElement(name);
  if (w != nullptr) element.SetAttribute("W", w);
  if (b != nullptr) element.SetAttribute("B", b);
  if (text != nullptr) element.SetText(text);
  return document.AppendChild(parent, element);
}

TEST(XmlDocument, SavesTheTreeAsBuiltAndLoadsItBack) {
  TempDir dir;
  XmlDocument document;
  // document.AsNode() is the parent for the root element itself.
  XmlNode root = Append(document, document.AsNode(), "ELEMENTS", nullptr, nullptr);
  XmlNode entries = Append(document, root, "ENTRIES", "30", "12");
  Append(document, entries, "E", "0", "7", "winner");
  Append(document, entries, "E", "9", "1", "a<b&\"c\"");
  const std::string path = dir.File("dict.xml");
  document.Save(path.c_str());

  // Text escapes < and &, while double quotes in text stay literal.
  EXPECT_EQ(ReadFile(path),
            "<?xml version=\"1.0\"?><ELEMENTS><ENTRIES W=\"30\" B=\"12\"><E W=\"0\" B=\"7\">winner</E>"
            "<E W=\"9\" B=\"1\">a&lt;b&amp;\"c\"</E></ENTRIES></ELEMENTS>\n");

  XmlDocument loaded;
  ASSERT_TRUE(loaded.Load(path.c_str()));
  // "//" between the names accepts ENTRIES at any depth below ELEMENTS.
  XmlNode totals = loaded.SelectSingleNode("//ELEMENTS//ENTRIES");
  ASSERT_TRUE(totals);
  EXPECT_STREQ(totals.Attribute("W"), "30");
  EXPECT_STREQ(totals.Attribute("B"), "12");
  // An absent attribute gives null, not an empty string.
  EXPECT_EQ(totals.Attribute("X"), nullptr);
  XmlNodeList items = loaded.SelectNodes("//ELEMENTS/ENTRIES//E");
  ASSERT_EQ(items.Length(), 2);
  EXPECT_EQ(items.Item(0).Text(), "winner");
  EXPECT_EQ(items.Item(1).Text(), "a<b&\"c\"");
  // Item outside 0..Length()-1, at either end, gives a false node rather than throwing.
  EXPECT_FALSE(items.Item(2));
  EXPECT_FALSE(items.Item(-1));
}

TEST(XmlDocument, AttributesKeepTheirFirstOrderAndSettingAgainReplaces) {
  TempDir dir;
  XmlDocument document;
  XmlNewElement element = document.CreateElement("ENTRIES");
  element.SetAttribute("W", "1");
  element.SetAttribute("B", "2");
  // Setting W again replaces its value but keeps its first position, before B.
  element.SetAttribute("W", "3");
  document.AppendChild(document.AsNode(), element);
  document.Save(dir.File("a.xml").c_str());
  EXPECT_EQ(ReadFile(dir.File("a.xml")), "<?xml version=\"1.0\"?><ENTRIES W=\"3\" B=\"2\"/>\n");
}

TEST(XmlDocument, SelectionsFindNestedElementsInDocumentOrder) {
  TempDir dir;
  const std::string path = dir.File("shape.xml");
  WriteFile(path,
            "<top><ELEMENTS>"
            "<ENTRIES W=\"1\" B=\"2\"><E>one<E>two</E></E><group><E>three</E></group></ENTRIES>"
            "<ENTRIES W=\"5\" B=\"6\"><E>four</E></ENTRIES>"
            "</ELEMENTS><E>outside</E></top>");
  XmlDocument document;
  ASSERT_TRUE(document.Load(path.c_str()));
  // SelectSingleNode gives the first match in document order.
  EXPECT_STREQ(document.SelectSingleNode("//ELEMENTS/ENTRIES").Attribute("W"), "1");
  XmlNodeList items = document.SelectNodes("//ELEMENTS/ENTRIES//E");
  // An E nested in another E matches on its own too, and E inside group matches, but the E outside
  // ELEMENTS does not.
  ASSERT_EQ(items.Length(), 4);
  EXPECT_EQ(items.Item(0).Text(), "onetwo");  // text content takes every text below
  EXPECT_EQ(items.Item(1).Text(), "two");
  EXPECT_EQ(items.Item(2).Text(), "three");
  EXPECT_EQ(items.Item(3).Text(), "four");
  // No match gives a false node and an empty list, not an error.
  EXPECT_FALSE(document.SelectSingleNode("//NOTHING"));
  EXPECT_EQ(document.SelectNodes("//NOTHING").Length(), 0);
}

TEST(XmlDocument, ReadsOtherEncodingsAsUtf8) {
  TempDir dir;
  struct Case {
    std::string bytes;
  };
  // Latin-1 by declaration, UTF-8 with a byte order mark, and UTF-16LE with a byte order mark. The
  // last needs its length given because it holds NUL bytes.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>"},
      {"\xEF\xBB\xBF<a>caf\xC3\xA9</a>"},
      {std::string("\xFF\xFE<\0a\0>\0c\0a\0f\0\xE9\0<\0/\0a\0>\0", 24)},
  };
  for (const Case& c : cases) {
    WriteFile(dir.File("e.xml"), c.bytes);
    XmlDocument document;
    ASSERT_TRUE(document.Load(dir.File("e.xml").c_str())) << document.ParseError().reason;
    // Text is always returned in UTF-8, whatever the file's encoding.
    EXPECT_EQ(document.DocumentElement().Text(), "caf\xC3\xA9");
  }
}

TEST(XmlDocument, FailedLoadsReportCodePositionAndReason) {
  TempDir dir;
  ::mkdir(dir.File("folder.xml").c_str(), 0700);
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no file is written
    uint32_t code;
    int32_t line;
    int32_t linepos;
    std::string reason;
  };
  // File-system failures take their code from the system error and report position 0, 0. Parse
  // failures use the unspecified-failure code with a 1-based line and column.
  const Case cases[] = {
      {"missing.xml", nullptr, 0x80070002, 0, 0, "No such file or directory"},
      {"folder.xml", nullptr, 0x80070015, 0, 0, "Is a directory"},
      {"empty.xml", "", kXmlUnspecifiedFailure, 1, 1, "No document element found"},
      {"cut.xml", "<ELEMENTS>\n<ENTRIES W=\"1\">\n</ELEMENTS>", kXmlUnspecifiedFailure, 3, 3,
       "Start-end tags mismatch"},
      {"doctype.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"boom\">]>\n<a>&e;</a>",
       kXmlUnspecifiedFailure, 2, 1, "A document type declaration is not accepted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    if (c.bytes != nullptr) WriteFile(path, c.bytes);
    XmlDocument document;
    EXPECT_FALSE(document.Load(path.c_str()));
    EXPECT_EQ(document.ParseError().errorCode, c.code);
    EXPECT_EQ(document.ParseError().line, c.line);
    EXPECT_EQ(document.ParseError().linepos, c.linepos);
    EXPECT_EQ(document.ParseError().reason, c.reason);
    EXPECT_FALSE(document.DocumentElement());  // a failed load leaves the document empty
  }
}

TEST(XmlDocument, MisuseRaisesErrorsWithCodes) {
  XmlDocument document;
  XmlDocument other;
  XmlNode root = Append(document, document.AsNode(), "ELEMENTS", nullptr, nullptr);
  XmlNode otherRoot = Append(other, other.AsNode(), "ELEMENTS", nullptr, nullptr);

  EXPECT_EQ(CodeRaisedBy([&] { Append(document, XmlNode(), "E", "1", "2"); }), kXmlInvalidPointer);
  // A document takes a single root element.
  EXPECT_EQ(CodeRaisedBy([&] { Append(document, document.AsNode(), "SECOND", nullptr, nullptr); }),
            kXmlUnspecifiedFailure);
  // A parent from another document is refused.
  EXPECT_EQ(CodeRaisedBy([&] { Append(document, otherRoot, "E", "1", "2"); }), kXmlUnspecifiedFailure);
  EXPECT_EQ(CodeRaisedBy([&] { document.CreateElement(""); }), kXmlUnspecifiedFailure);
  EXPECT_EQ(CodeRaisedBy([&] { document.CreateElement("two words"); }), kXmlUnspecifiedFailure);
  // Attribute names are checked as element names are; a leading digit is refused.
  EXPECT_EQ(CodeRaisedBy([&] { document.CreateElement("E").SetAttribute("1W", "x"); }),
            kXmlUnspecifiedFailure);
  EXPECT_EQ(CodeRaisedBy([&] { XmlNode().Text(); }), kXmlInvalidPointer);
  EXPECT_EQ(CodeRaisedBy([&] { XmlNode().Attribute("W"); }), kXmlInvalidPointer);
  // A malformed selection expression throws rather than returning an empty list.
  EXPECT_EQ(CodeRaisedBy([&] { document.SelectNodes("//["); }), kXmlUnspecifiedFailure);
  EXPECT_EQ(CodeRaisedBy([&] { document.Save("http://127.0.0.1/dict.xml"); }), kXmlNotImplemented);
  EXPECT_TRUE(root);
}

TEST(XmlDocument, ARefusedSaveLeavesTheOldFileAlone) {
  TempDir dir;
  XmlDocument document;
  Append(document, document.AsNode(), "ELEMENTS", nullptr, nullptr);

  // A missing folder gives the no-such-file code.
  EXPECT_EQ(CodeRaisedBy([&] { document.Save(dir.File("no/such/folder.xml").c_str()); }), 0x80070002u);

  const std::string path = dir.File("locked/dict.xml");
  // The folder is made read-only below, so writing the new file there fails.
  testing::MakeFolder(dir.File("locked"));
  WriteFile(path, "old");
  ::chmod(dir.File("locked").c_str(), 0500);
  if (::geteuid() != 0) {  // root may write anywhere
    try {
      document.Save(path.c_str());
      ADD_FAILURE() << "save into a read-only folder succeeded";
    } catch (const XmlError& error) {
      EXPECT_EQ(error.code(), 0x8007000Du);
      EXPECT_EQ(error.meaning(), "Permission denied");
      EXPECT_EQ(error.source(), "XML document service");
      EXPECT_EQ(error.description(), "The document could not be saved.");
    }
    // The failed save left the existing file's content in place.
    EXPECT_EQ(ReadFile(path), "old");
  }
  ::chmod(dir.File("locked").c_str(), 0700);
}

const char kDocument[] =
    "<ELEMENTS><ENTRIES W=\"30\" B=\"12\"><E W=\"0\" B=\"7\">winner</E></ENTRIES></ELEMENTS>";

// Short connect and total timeouts keep the tests against servers that never answer quick.
FetchLimits ShortAddressLimits() {
  FetchLimits limits;
  limits.connectTimeoutMs = 500;
  limits.totalTimeoutMs = 500;
  return limits;
}

TEST(XmlDocument, DocumentsLoadFromAnAddress) {
  HttpTestServer server({{"/dict.xml", {200, kDocument, ""}}, {"/bad.xml", {200, "<ELEMENTS>", ""}}});
  XmlDocument document;
  document.SetFetchLimits(ShortAddressLimits());
  ASSERT_TRUE(document.Load(server.Url("/dict.xml").c_str()));
  EXPECT_STREQ(document.SelectSingleNode("//ELEMENTS/ENTRIES").Attribute("W"), "30");

  // A truncated body from an address fails as a parse error with a real line number.
  EXPECT_FALSE(document.Load(server.Url("/bad.xml").c_str()));
  EXPECT_EQ(document.ParseError().errorCode, kXmlUnspecifiedFailure);
  EXPECT_EQ(document.ParseError().line, 1);

  EXPECT_FALSE(document.Load(server.Url("/none.xml").c_str()));
  EXPECT_EQ(document.ParseError().errorCode, kXmlObjectNotFound);
  EXPECT_EQ(document.ParseError().reason, "HTTP status 404");
  EXPECT_EQ(document.ParseError().line, 0);
}

// Each way a fetch fails gives the service code it always gave.
TEST(XmlDocument, FailedAddressLoadsMapToServiceCodes) {
  // "/loop.xml" redirects to itself, so the redirect cap is reached; "/big.xml" is 4096 bytes
  // against a 1024-byte cap.
  HttpTestServer server({
      {"/loop.xml", {302, "", "/loop.xml"}},
      {"/big.xml", {200, std::string(4096, 'x'), ""}},
  });
  testing::SilentServer silent;
  // An unused port, so the connection is refused at once rather than timing out.
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/d.xml";
  struct Case {
    std::string url;
    uint32_t code;
    std::string reason;  // start of the reason
  };
  const Case cases[] = {
      {server.Url("/missing.xml"), kXmlObjectNotFound, "HTTP status 404"},
      {server.Url("/loop.xml"), kXmlDownloadFailure, "Maximum (5) redirects followed"},
      {server.Url("/big.xml"), kXmlDownloadFailure, "The document is larger than 1024 bytes"},
      {silent.Url("/d.xml"), kXmlConnectionTimeout, ""},
      {closed, kXmlResourceNotFound, ""},
  };
  FetchLimits limits = ShortAddressLimits();
  limits.maxBytes = 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    XmlDocument document;
    document.SetFetchLimits(limits);
    EXPECT_FALSE(document.Load(c.url.c_str()));
    EXPECT_EQ(document.ParseError().errorCode, c.code);
    // Only the start of the reason is compared; an empty prefix accepts any reason.
    EXPECT_EQ(document.ParseError().reason.substr(0, c.reason.size()), c.reason);
  }
}

// A local file over the cap is refused with the report an address over the
// cap gets, before it is parsed.
TEST(XmlDocument, ALocalFileOverTheCapIsRefusedAsAnAddressIs) {
  TempDir dir;
  // 2048 leading spaces push the same document past the 1024-byte cap, so both sources are over
  // it.
  HttpTestServer server({{"/big.xml", {200, std::string(2048, ' ') + kDocument, ""}}});
  WriteFile(dir.File("big.xml"), std::string(2048, ' ') + kDocument);
  WriteFile(dir.File("small.xml"), kDocument);
  FetchLimits limits = ShortAddressLimits();
  limits.maxBytes = 1024;
  XmlDocument fromAddress;
  fromAddress.SetFetchLimits(limits);
  ASSERT_FALSE(fromAddress.Load(server.Url("/big.xml").c_str()));

  XmlDocument document;
  document.SetFetchLimits(limits);
  EXPECT_FALSE(document.Load(dir.File("big.xml").c_str()));
  EXPECT_EQ(document.ParseError().errorCode, fromAddress.ParseError().errorCode);
  EXPECT_EQ(document.ParseError().reason, fromAddress.ParseError().reason);
  EXPECT_EQ(document.ParseError().line, 0);
  // The same limits accept a file under the cap.
  EXPECT_TRUE(document.Load(dir.File("small.xml").c_str()));
}

TEST(XmlError, MeaningsOfCodes) {
  struct Case {
    uint32_t code;
    const char* meaning;
  };
  const Case cases[] = {
      {0x80004003, "Invalid pointer"},           {0x80004005, "Unspecified error"},
      {0x80070002, "No such file or directory"}, {0x800C000B, "The operation timed out."},
      {0x12345678, "Unknown error 0x12345678"},
  };
  for (const Case& c : cases) EXPECT_EQ(XmlErrorMeaning(c.code), c.meaning);
  EXPECT_EQ(XmlCodeFromSystemError(ENOENT), 0x80070002u);
  // errno 0 maps to code 0.
  EXPECT_EQ(XmlCodeFromSystemError(0), 0u);
}

TEST(XmlDocumentCreation, VersionComesFromTheFirstCharacter) {
  struct Case {
    const char* text;
    int32_t version;
  };
  // Only the first character counts: '4' gives 4, '6' gives 6 ("60" too), and anything else,
  // including a leading space, empty text or null, gives 3.
  const Case cases[] = {{"", 3},  {"3.0", 3}, {"4", 4},  {"4.0", 4},  {"6.0", 6},
                        {"5", 3}, {" 4", 3},  {"60", 6}, {nullptr, 3}};
  for (const Case& c : cases) EXPECT_EQ(XmlVersionFromText(c.text), c.version) << (c.text ? c.text : "null");
}

TEST(XmlDocumentCreation, AFailedCreationIsFormattedLoggedAndPrinted) {
  ConsoleCapture capture;
  EventLogCapture events;
  FixedText<kXmlMessageSize> message("Unable to load MSXML Library");
  errno = 0;
  // The code is passed as a signed 32-bit value, so it prints negative.
  ReportXmlDocumentFailure(static_cast<int32_t>(kXmlUnspecifiedFailure), &message);
  // The preset message is replaced by the formatted one.
  EXPECT_STREQ(message.c_str(), "[-2147467259] Error creating DOM instance");
  EXPECT_EQ(capture.Take(), "[-2147467259] Error creating DOM instance\n");
  std::vector<EventLogEntry> entries = events.Take();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, "Quorvex");
  // One event is logged, and its text embeds the same formatted message.
  EXPECT_EQ(entries[0].text,
            "[1073741825] Quorvex Bayesian Utility error: 0: [-2147467259] Error creating DOM instance");
}

TEST(XmlDocumentCreation, WithoutAStoredVersionADocumentIsCreated) {
  testing::ScopedRegistry registry;  // an empty store: no "XML Version"
  FixedText<kXmlMessageSize> message("Unable to load MSXML Library");
  ConsoleCapture capture;
  // With no stored version the default applies, a document is created, and nothing is printed.
  EXPECT_NE(CreateXmlDocument(&message), nullptr);
  EXPECT_EQ(capture.Take(), "");
}

}  // namespace
}  // namespace rurizuvod

// Writing and reading the XML dictionary file through the document service.
#include "persistence/forms/xml/xml_dictionary.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "base/ascii_case.h"
#include "base/fixed_text.h"
#include "dictionary/loaded_token.h"
#include "persistence/forms/xml/code_page.h"
#include "platform/output/console.h"

namespace rurizuvod {

namespace {

constexpr const char* kLibraryMessage = "Unable to load MSXML Library";
// Token texts read back hold at most 30 bytes (a 31-byte buffer).
constexpr std::size_t kXmlTokenSize = 31;

// An attribute as a number, the way the text form reads its columns (atol,
// low 32 bits kept). A missing attribute reads as 0.
int32_t AttributeNumber(const XmlNode& node, const char* name) {
  const char* value = node.Attribute(name);
  if (value == nullptr) return 0;
  return static_cast<int32_t>(std::strtol(value, nullptr, 10));
}

// XML 1.0 allows no C0 control but TAB, LF and CR, not even as a character
// reference. Every other byte maps through the code page to a character it
// allows (0x7F and the C1 controls included).
bool FitsXmlText(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') return false;
  }
  return true;
}

// A local file that is there but did not load whole is marked so that no
// save replaces it; a missing file may still be created, and an address is
// never written anyway. Without a document (versions 4 and 6 make none) the
// file was never tried, unless memory for the document ran out.
void MarkUnreadFile(TokenDictionary& dictionary, const XmlDocument* document) {
  const char* path = dictionary.path;
  if (StartsWithNoCase(path, "http://") || StartsWithNoCase(path, "https://")) return;
  if (document == nullptr) {
    if (XmlServiceVersion() == 3) dictionary.loadFailed = true;
    return;
  }
  const uint32_t code = document->ParseError().errorCode;
  if (code == XmlCodeFromSystemError(ENOENT) || code == XmlCodeFromSystemError(ENOTDIR)) return;
  dictionary.loadFailed = true;
}

FixedText<16> Decimal(int32_t value) {
  FixedText<16> text;
  text.Format("%ld", static_cast<long>(value));
  return text;
}

}  // namespace

void PrintXmlErrorReport(const XmlError& error) {
  ConsoleWrite("Error:\n");
  ConsolePrint("Code = %08lx\n", static_cast<unsigned long>(error.code()));
  ConsolePrint("Code meaning = %s\n", Utf8ToAnsi(error.meaning()).c_str());
  ConsolePrint("Source = %s\n", Utf8ToAnsi(error.source()).c_str());
  ConsolePrint("Error Description = %s\n", Utf8ToAnsi(error.description()).c_str());
}

XmlNode CreateXmlRoot(XmlDocument* document) {
  if (document == nullptr) return XmlNode();
  try {
    return document->AppendChild(document->AsNode(), document->CreateElement("ELEMENTS"));
  } catch (...) {
    return XmlNode();
  }
}

XmlNode AppendXmlElement(XmlDocument* document, XmlNode parent, const char* elementName,
                         const char* firstAttribute, const char* firstValue, const char* secondAttribute,
                         const char* secondValue, const char* text) {
  try {
    if (document == nullptr || elementName == nullptr) throw XmlError(kXmlInvalidPointer, "", "");
    XmlNewElement element = document->CreateElement(elementName);
    if (firstAttribute != nullptr) {
      element.SetAttribute(firstAttribute, AnsiToUtf8(firstValue != nullptr ? firstValue : ""));
    }
    if (secondAttribute != nullptr) {
      element.SetAttribute(secondAttribute, AnsiToUtf8(secondValue != nullptr ? secondValue : ""));
    }
    if (text != nullptr) element.SetText(AnsiToUtf8(text));
    return document->AppendChild(parent, element);
  } catch (const XmlError& error) {
    PrintXmlErrorReport(error);
  } catch (...) {
    ConsoleWrite("Unknown error!");
  }
  return XmlNode();
}

XmlNode LoadXmlDocument(XmlDocument* document, const char* path) {
  try {
    if (document == nullptr) throw XmlError(kXmlInvalidPointer, "", "");
    // Paths are handed on as their bytes: file names on this system are bytes.
    if (document->Load(path)) return document->DocumentElement();
    const XmlParseError& failure = document->ParseError();
    ConsoleWrite("Error:\n");
    ConsolePrint("Code = 0x%x\n", static_cast<unsigned>(failure.errorCode));
    ConsolePrint("Source = Line : %ld; Char : %ld\n", static_cast<long>(failure.line),
                 static_cast<long>(failure.linepos));
    ConsolePrint("Error Description = %s\n", Utf8ToAnsi(failure.reason).c_str());
  } catch (const XmlError& error) {
    PrintXmlErrorReport(error);
  } catch (...) {
    ConsoleWrite("Error: Unknown Error\n");
  }
  return XmlNode();
}

int32_t WriteXmlDictionary(TokenDictionary& dictionary) {
  int32_t leftOut = 0;
  return WriteXmlDictionary(dictionary, &leftOut);
}

int32_t WriteXmlDictionary(TokenDictionary& dictionary, int32_t* leftOut) {
  *leftOut = 0;
  FixedText<kXmlMessageSize> message(kLibraryMessage);
  std::shared_ptr<XmlDocument> document = CreateXmlDocument(&message);
  XmlNode root = CreateXmlRoot(document.get());
  if (!document) {
    ConsoleWrite("XML Lib error or COM not Init\n");
    return 0;
  }
  try {
    AppendXmlElement(document.get(), root, "ENTRIES", "W", Decimal(dictionary.hamMessages).c_str(), "B",
                     Decimal(dictionary.spamMessages).c_str(), nullptr);
    XmlNode entries = document->SelectSingleNode("//ELEMENTS//ENTRIES");
    const int32_t rows = dictionary.rowsUsed < kDictionaryRows ? dictionary.rowsUsed : kDictionaryRows;
    for (int32_t i = 0; i < rows; ++i) {
      const TokenEntry& entry = dictionary.entries[i];
      if (entry.state != 1 || !entry.token || std::strlen(entry.token) <= 2) continue;
      // A token XML cannot hold is left out, so the file stays well-formed.
      if (!FitsXmlText(entry.token)) {
        ++*leftOut;
        continue;
      }
      // An element that cannot be built is reported by AppendXmlElement and
      // left out; the next row goes on.
      AppendXmlElement(document.get(), entries, "E", "W", Decimal(entry.hamCount).c_str(), "B",
                       Decimal(entry.spamCount).c_str(), entry.token);
    }
    document->Save(dictionary.path);
  } catch (const XmlError& error) {
    PrintXmlErrorReport(error);
    return 0;
  } catch (...) {
    ConsoleWrite("Error: Unknown Error\n");
    return 0;
  }
  return 1;
}

int32_t ReadXmlDictionary(TokenDictionary& dictionary, XmlReadState& state) {
  ConsoleWrite("Loading Dictionary..\n");
  FixedText<kXmlMessageSize> message(kLibraryMessage);
  std::shared_ptr<XmlDocument> document = CreateXmlDocument(&message);
  state.entries.reset();
  state.document = document;
  dictionary.wordGroupSize = 1;
  dictionary.wordGroupCount = 0;
  if (!LoadXmlDocument(document.get(), dictionary.path)) {
    MarkUnreadFile(dictionary, document.get());
    return 0;
  }

  try {
    XmlNode totals = document->SelectSingleNode("//ELEMENTS/ENTRIES");
    // Without the totals element the document is not a dictionary: the load
    // fails before anything is taken from it.
    if (!totals) throw XmlError(kXmlInvalidPointer, "", "The document holds no ELEMENTS/ENTRIES element.");
    dictionary.hamMessages = AttributeNumber(totals, "W");
    dictionary.spamMessages = AttributeNumber(totals, "B");

    auto entries = std::make_shared<XmlNodeList>(document->SelectNodes("//ELEMENTS/ENTRIES//E"));
    state.entries = entries;
    const int32_t count = entries->Length();
    LoadedToken token;
    char text[kXmlTokenSize];
    for (int32_t i = 0; i < count; ++i) {
      XmlNode item = entries->Item(i);
      const int32_t spamCount = AttributeNumber(item, "B");
      const int32_t hamCount = AttributeNumber(item, "W");
      if (static_cast<int64_t>(spamCount) + hamCount < 3) continue;
      // A text needing more than 30 bytes does not fit the buffer: skipped.
      if (!Utf8ToAnsi(item.Text(), text, sizeof text)) continue;
      const std::size_t length = std::strlen(text);
      if (length <= 2) continue;
      CopyBounded(token.text, sizeof token.text, std::string_view(text, length));
      token.length = static_cast<int32_t>(length);
      token.hamCount = hamCount;
      token.spamCount = spamCount;
      if (AddLoadedToken(dictionary, token) == 0) {
        state.entries.reset();
        return FailLoadOutOfMemory(dictionary);
      }
      ConsoleWrite(".");
    }
  } catch (const std::bad_alloc&) {
    state.entries.reset();
    return FailLoadOutOfMemory(dictionary);
  } catch (const XmlError& error) {
    PrintXmlErrorReport(error);
    state.entries.reset();
    MarkUnreadFile(dictionary, document.get());
    return 0;
  } catch (...) {
    ConsoleWrite("Error: Unknown Error\n");
    state.entries.reset();
    MarkUnreadFile(dictionary, document.get());
    return 0;
  }
  state.entries.reset();
  state.document.reset();
  ConsolePrint("\nLoading Dictionary Completed. (%ld)\n", static_cast<long>(dictionary.rowsUsed));
  return 1;
}

}  // namespace rurizuvod

// Writing one value into a store keeps every line the write does not change:
// comments, blank lines, other keys' spelling and layout, line ends.
#include "registry/registry_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/stores/registry_store.h"
#include "registry/registry_text.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using namespace std::string_literals;
using testing::ReadFile;
using testing::ScopedRegistry;

// Little-endian bytes of a DWORD: 0x0000001E gives 1E 00 00 00, the layout the store's value data
// and the "dword:" lines both use.
std::string Dword(uint32_t n) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return bytes;
}

std::string Utf16Le(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// One write: the store's text before, where and what to set, and the exact bytes the store file
// must hold afterwards.
struct EditCase {
  const char* what;
  std::string before;
  const char* key;  // below HKEY_LOCAL_MACHINE
  const char* name;
  uint32_t value;
  std::string after;
};

TEST(RegistryEdit, WriteChangesOnlyTheValueItSets) {
  // Comments, a blank line, the short "HKLM" spelling, spaces around "=" and CRLF ends are all
  // expected to survive byte for byte in the first cases.
  const std::string administered =
      "REGEDIT4\r\n"
      "; kept by hand: do not reorder\r\n"
      "\r\n"
      "[HKLM\\SOFTWARE\\Quorvex]\r\n"
      "\"Level\" = dword:0000001E\r\n"
      "; the flag below is raised by -r\r\n"
      "\"Flag\"=dword:00000000\r\n"
      "\"Path\"=\"C:\\\\x\"\r\n"
      "\r\n"
      "; the end\r\n";
  // The keys and names are given in other letter cases than the file uses ("software\\QUORVEX",
  // "FLAG"). The match must ignore case while the file keeps its own spelling. A key not yet
  // present is written with the full HKEY_LOCAL_MACHINE name instead.
  const EditCase cases[] = {
      {"a value changes in its own line", administered, "software\\QUORVEX", "FLAG", 1,
       "REGEDIT4\r\n"
       "; kept by hand: do not reorder\r\n"
       "\r\n"
       "[HKLM\\SOFTWARE\\Quorvex]\r\n"
       "\"Level\" = dword:0000001E\r\n"
       "; the flag below is raised by -r\r\n"
       "\"Flag\"=dword:00000001\r\n"
       "\"Path\"=\"C:\\\\x\"\r\n"
       "\r\n"
       "; the end\r\n"},
      {"the text before the data stays", administered, "SOFTWARE\\Quorvex", "level", 2,
       "REGEDIT4\r\n"
       "; kept by hand: do not reorder\r\n"
       "\r\n"
       "[HKLM\\SOFTWARE\\Quorvex]\r\n"
       "\"Level\" = dword:00000002\r\n"
       "; the flag below is raised by -r\r\n"
       "\"Flag\"=dword:00000000\r\n"
       "\"Path\"=\"C:\\\\x\"\r\n"
       "\r\n"
       "; the end\r\n"},
      {"a new value follows its key's last value", administered, "SOFTWARE\\Quorvex", "New", 3,
       "REGEDIT4\r\n"
       "; kept by hand: do not reorder\r\n"
       "\r\n"
       "[HKLM\\SOFTWARE\\Quorvex]\r\n"
       "\"Level\" = dword:0000001E\r\n"
       "; the flag below is raised by -r\r\n"
       "\"Flag\"=dword:00000000\r\n"
       "\"Path\"=\"C:\\\\x\"\r\n"
       "\"New\"=dword:00000003\r\n"
       "\r\n"
       "; the end\r\n"},
      {"a new key goes last after a blank line", administered, "SOFTWARE\\Other", "V", 4,
       administered + "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"V\"=dword:00000004\r\n\r\n"},
      {"LF line ends stay, a missing last line end is added",
       "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=dword:00000001", "K", "B", 2,
       "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=dword:00000001\n\"B\"=dword:00000002\n"},
      {"a new key in an LF file", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=dword:00000001\n", "Other", "V",
       5,
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=dword:00000001\n\n"
       "[HKEY_LOCAL_MACHINE\\Other]\n\"V\"=dword:00000005\n\n"},
      {"a repeated value changes where it was set last",
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"V\"=dword:00000001\r\n\"v\"=dword:00000002\r\n", "K", "V", 3,
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"V\"=dword:00000001\r\n\"v\"=dword:00000003\r\n"},
      {"a value set again after its removal follows the removal",
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=dword:00000001\r\n\"A\"=-\r\n; end\r\n", "K", "A", 2,
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=dword:00000001\r\n\"A\"=-\r\n"
       "\"A\"=dword:00000002\r\n; end\r\n"},
      {"a key listed twice takes new values in its last section",
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=dword:00000001\r\n[HKEY_LOCAL_MACHINE\\J]\r\n"
       "[HKEY_LOCAL_MACHINE\\K]\r\n\"B\"=dword:00000002\r\n",
       "K", "C", 3,
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=dword:00000001\r\n[HKEY_LOCAL_MACHINE\\J]\r\n"
       "[HKEY_LOCAL_MACHINE\\K]\r\n\"B\"=dword:00000002\r\n\"C\"=dword:00000003\r\n"},
      {"a hex list with continuation lines becomes one line",
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"Bin\"=hex:01,02,\\\r\n  03\r\n; after\r\n", "K", "Bin", 5,
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"Bin\"=dword:00000005\r\n; after\r\n"},
      {"a file without a header gets one in front", "[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=dword:00000001\r\n",
       "K", "A", 2, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=dword:00000002\r\n"},
      {"an 8-bit file keeps the version 5 header",
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
       "\"A\"=dword:00000001\r\n",
       "K", "A", 2,
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
       "\"A\"=dword:00000002\r\n"},
      {"a UTF-16 file becomes 8-bit text under REGEDIT4 with its comments",
       Utf16Le(u"Windows Registry Editor Version 5.00\r\n\r\n; caf\u00e9 \u0142\r\n"
               u"[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=dword:00000001\r\n"),
       "K", "A", 2, "REGEDIT4\r\n\r\n; caf\xe9 ?\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=dword:00000002\r\n"},
      {"a hex list cut off at the end of the file: the hive is written afresh",
       "REGEDIT4\r\n; lost\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=hex:01,\\", "K", "B", 2,
       "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=hex:01\r\n\"B\"=dword:00000002\r\n\r\n"},
  };
  // Each case gets a fresh ScopedRegistry holding the before text. The write must return 0 and
  // leave exactly the after text. The value is then read back through a key handle, which checks
  // the store as read, not only its text.
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedRegistry registry;
    registry.Write(c.before);
    std::string error;
    ASSERT_EQ(WriteRegistryValue(c.key, c.name, kRegDword, Dword(c.value), &error), 0) << error;
    EXPECT_EQ(ReadFile(registry.path()), c.after);
    RegistryKeyHandle handle;
    ASSERT_TRUE(handle.Open(c.key));
    // Exactly four bytes are read back and compared with the DWORD that was written.
    char bytes[4];
    ASSERT_TRUE(handle.QueryValue(c.name, nullptr, bytes, sizeof bytes, nullptr));
    EXPECT_EQ(std::string(bytes, 4), Dword(c.value));
  }
}

// Whatever the edit gives reads back as the hive with the one change, and a
// text whose lines cannot be kept is written afresh rather than broken.
TEST(RegistryEdit, EditedTextReadsBackAsTheChangedHive) {
  // linesKept says whether EditRegistryText can change the text in place. When it cannot,
  // SetRegistryTextValue must still give a text that parses to the changed hive, e.g. for a hex
  // list cut off at the end.
  const struct {
    const char* text;
    bool linesKept;
  } cases[] = {
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=hex(7):61,00,\\\r\n  00,00\r\n", true},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"Z\"=hex:01,\\", false},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\J]\r\n\"Z\"=hex:01,\\\\", false},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=dword:00000001\r", true},
      {"REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=dword:00000001\r\n", true},
      {"", true},
  };
  // A string with its terminator, a 60-byte binary value, and a value with an empty name, the name
  // an "@=" line reads to.
  const HiveValue values[] = {
      {"A", kRegSz, "text\0"s},
      {"B", kRegBinary, std::string(60, '\x7f')},
      {"", kRegDword, Dword(9)},
  };
  // Six texts times three values gives eighteen runs.
  for (const auto& c : cases) {
    for (const HiveValue& value : values) {
      SCOPED_TRACE(std::string(c.text) + " <- " + value.name);
      RegistryDocument document = ReadRegistryDocument(c.text);
      const std::string key = "HKEY_LOCAL_MACHINE\\K";
      EXPECT_EQ(EditRegistryText(document, key, value).has_value(), c.linesKept);
      Hive back;
      ParseRegistryText(SetRegistryTextValue(document, key, value), &back);
      // The expected hive is built from the document's own hive plus the one value. The check
      // therefore holds whether the text was edited line by line or written afresh, and even for
      // the empty text.
      EXPECT_TRUE(SameHive(back, HiveWithValue(document.hive, key, value)));
    }
  }
}

}  // namespace
}  // namespace rurizuvod

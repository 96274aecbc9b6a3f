// Reading and writing the registry export text: every value form, files as
// registry editors save them, lines that cannot be understood, and output
// that reads back to the same hive.
#include "registry/registry_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

using namespace std::string_literals;

// Null when either the key or the value is missing, so a test can tell absence apart from wrong
// data.
const HiveValue* Lookup(const Hive& hive, const std::string& key, const std::string& name) {
  const HiveKey* k = FindHiveKey(hive, key);
  return k == nullptr ? nullptr : FindHiveValue(*k, name);
}

// UTF-16LE with a byte-order mark, the way a registry editor saves a file.
std::string Utf16Le(const std::u16string& text) { return testing::Utf16(text, false, true); }

// One value expected to be found, with its exact type and data bytes.
struct ValueCase {
  const char* key;
  const char* name;
  uint32_t type;
  std::string data;
};

// "gone"=- removes "Gone" whatever the case, the later of "Twice" and "TWICE" wins, and "HKLM" is
// a short spelling of the machine root. Removing Doomed takes its child along, and "Ignored",
// listed under that removal line, is expected to be dropped.
const char kEveryForm[] =
    "REGEDIT4\n"
    "\n"
    "; a comment line\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n"
    "\"Text\"=\"a \\\"quoted\\\" C:\\\\path\"\n"
    "\"Empty\"=\"\"\n"
    "\"Count\"=dword:0000001e\n"
    "\"Negative\"=dword:FFFFFFFF\n"
    "\"Bytes\"=hex:01,02,ff\n"
    "\"Nothing\"=hex(0):\n"
    "\"Multi\"=hex(7):61,00,\\\n"
    "  62,00,\\\n"
    "  00,00\n"
    "\"Wide\"=hex(b):01,00,00,00,00,00,00,00\n"
    "@=\"unnamed\"\n"
    "\"Gone\"=\"soon\"\n"
    "\"gone\"=-\n"
    "\"Twice\"=dword:00000001\n"
    "\"TWICE\"=dword:00000002\n"
    "[HKLM\\SOFTWARE\\Short]\n"
    "\"Alias\"=dword:00000007\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Doomed]\n"
    "\"X\"=dword:00000001\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Doomed\\Child]\n"
    "\"Y\"=dword:00000001\n"
    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Doomed]\n"
    "\"Ignored\"=dword:00000001\n"
    "[HKEY_CURRENT_USER\\Other]\n"
    "\"Kept\"=\"elsewhere\"\n";

TEST(RegistryText, ReadsEveryValueFormAndWritesItBack) {
  Hive hive;
  ParseRegistryText(kEveryForm, &hive);

  const std::string test = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Test";
  // String data keeps its terminating zero, so "Empty" holds one zero byte. A dword is stored
  // little-endian (1e gives 1E 00 00 00), and hex(7) and hex(b) give types 7 and 11. Lookups by
  // "empty", "twice" and a lower-case key show that both keys and names match without regard to
  // case.
  const ValueCase cases[] = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "Text", kRegSz, "a \"quoted\" C:\\path\0"s},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "empty", kRegSz, "\0"s},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "Count", kRegDword, "\x1e\0\0\0"s},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "Negative", kRegDword, "\xff\xff\xff\xff"s},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "Bytes", kRegBinary, "\x01\x02\xff"s},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "Nothing", kRegNone, ""s},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "Multi", 7, "a\0b\0\0\0"s},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "Wide", 11, "\x01\0\0\0\0\0\0\0"s},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "", kRegSz, "unnamed\0"s},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "twice", kRegDword, "\x02\0\0\0"s},
      {"hkey_local_machine\\software\\short", "ALIAS", kRegDword, "\x07\0\0\0"s},
      {"HKEY_CURRENT_USER\\Other", "Kept", kRegSz, "elsewhere\0"s},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HiveValue* value = Lookup(hive, c.key, c.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->data, c.data);
  }
  // "Gone" was removed by a line spelled "gone".
  EXPECT_EQ(Lookup(hive, test, "Gone"), nullptr);
  EXPECT_FALSE(HiveKeyExists(hive, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Doomed"));
  EXPECT_FALSE(HiveKeyExists(hive, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Doomed\\Child"));
  EXPECT_TRUE(HiveKeyExists(hive, "HKEY_LOCAL_MACHINE\\SOFTWARE"));  // above a listed key

  // The written form reads back to the same hive, and writing that again
  // gives the same bytes.
  std::string written = FormatRegistryText(hive);
  // rfind at position 0 tests for a prefix: the writer emits the REGEDIT4 header, a blank line and
  // CRLF ends even though the input used LF only.
  EXPECT_EQ(written.rfind("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n", 0), 0u);
  // Every LF must follow a CR. The i > 0 test keeps a leading LF from reading before the start of
  // the text.
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\n') {
      ASSERT_TRUE(i > 0 && written[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  Hive again;
  ParseRegistryText(written, &again);
  // Key paths, value names, types and data must match in the same order, so reading back keeps
  // both order and spelling.
  ASSERT_EQ(again.keys.size(), hive.keys.size());
  for (std::size_t k = 0; k < hive.keys.size(); ++k) {
    EXPECT_EQ(again.keys[k].path, hive.keys[k].path);
    ASSERT_EQ(again.keys[k].values.size(), hive.keys[k].values.size());
    for (std::size_t v = 0; v < hive.keys[k].values.size(); ++v) {
      EXPECT_EQ(again.keys[k].values[v].name, hive.keys[k].values[v].name);
      EXPECT_EQ(again.keys[k].values[v].type, hive.keys[k].values[v].type);
      EXPECT_EQ(again.keys[k].values[v].data, hive.keys[k].values[v].data);
    }
  }
  // Formatting the reread hive gives the same bytes, so a second write changes nothing.
  EXPECT_EQ(FormatRegistryText(again), written);
}

TEST(RegistryText, ReadsAUtf16FileAsAnEditorSavesIt) {
  std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wide]\r\n"
      u"\"Latin\"=\"caf\u00e9 \u20ac5\"\r\n"
      u"\"Outside\"=\"\u0142\U0001F600!\"\r\n"
      u"\"Count\"=dword:00000010\r\n"
      u"\"List\"=hex(7):61,00,00,00,\\\r\n  00,00\r\n"
      u"\r\n";
  Hive hive;
  ParseRegistryText(Utf16Le(text), &hive);
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wide";
  ASSERT_NE(Lookup(hive, key, "Latin"), nullptr);
  // Outside ASCII, U+00E9 stays as byte E9 and U+20AC becomes 0x80, the same mapping the
  // single-unit test checks.
  EXPECT_EQ(Lookup(hive, key, "Latin")->data,
            "caf\xe9 \x80"
            "5\0"s);
  // A character outside the code page, and one outside the 16-bit plane,
  // each become one '?'.
  ASSERT_NE(Lookup(hive, key, "Outside"), nullptr);
  EXPECT_EQ(Lookup(hive, key, "Outside")->data,
            "?"
            "?!\0"s);
  ASSERT_NE(Lookup(hive, key, "Count"), nullptr);
  EXPECT_EQ(Lookup(hive, key, "Count")->data, "\x10\0\0\0"s);
  ASSERT_NE(Lookup(hive, key, "List"), nullptr);
  // The hex(7) list continued over two lines gives all six bytes, 61 00 00 00 and 00 00.
  EXPECT_EQ(Lookup(hive, key, "List")->data, "a\0\0\0\0\0"s);
}

// Every form a store may come in is read; bytes that hold neither a header
// nor a section (another encoding, a binary file) are marked as not
// understood, so that nobody writes over them.
TEST(RegistryText, ReadsEveryFormAndMarksWhatItCannotRead) {
  const std::u16string editorText =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=\"caf\u00e9\"\r\n";
  // Each byte is padded with three zero bytes, giving UTF-32LE for these characters.
  std::string utf32;
  for (char c : std::string("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=\"caf\xe9\"\r\n")) {
    utf32.push_back(c);
    utf32.append(3, '\0');
  }
  // A UTF-8 mark before the header and texts with no values are still understood. Comments alone,
  // with neither a header nor a section, are not; nor are UTF-32, UTF-16BE without its mark, and
  // binary bytes.
  const struct {
    const char* what;
    std::string bytes;
    bool understood;
    bool hasA;
  } cases[] = {
      {"UTF-16LE with its mark", testing::Utf16(editorText, false, true), true, true},
      {"UTF-16BE with its mark", testing::Utf16(editorText, true, true), true, true},
      {"UTF-16LE without a mark", testing::Utf16(editorText, false, false), true, true},
      {"UTF-16LE without a mark, a comment first", testing::Utf16(u"; c\r\n" + editorText, false, false),
       true, true},
      {"8-bit without a header", "[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"caf\xe9\"\n", true, true},
      {"a UTF-8 mark before the header", "\xEF\xBB\xBFREGEDIT4\r\n; nothing yet\r\n", true, false},
      {"empty", "", true, false},
      {"blank lines only", "\r\n \t\r\n\n", true, false},
      {"a header only", "REGEDIT4\r\n", true, false},
      {"UTF-32LE", utf32, false, false},
      {"UTF-16BE without a mark", testing::Utf16(editorText, true, false), false, false},
      {"a binary file",
       "\x7f"
       "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0"s,
       false, false},
      {"comments only, no header", "; a store to be\r\n; written later\r\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegistryDocument document = ReadRegistryDocument(c.bytes);
    EXPECT_EQ(document.understood, c.understood);
    const HiveValue* a = Lookup(document.hive, "HKEY_LOCAL_MACHINE\\K", "A");
    ASSERT_EQ(a != nullptr, c.hasA);
    if (a != nullptr) {
      EXPECT_EQ(a->data, "caf\xe9\0"s);
    }
  }
}

// The order the writer keeps: a repeated name stays in its first place, a
// value or key set again after its removal goes last, and a key's removal
// takes only the keys below it.
TEST(RegistryText, RemovalsAndRepeatsKeepTheirOrder) {
  // "One" and "one" are one value: the first place and spelling stay, the data becomes 3. "Two" is
  // removed, and "TWO" is added last. Removing "hklm\\a" takes A and A\\Child but not AB or A!,
  // whose paths only share the letters. "Lost", set under the removal, is dropped, and A comes
  // back last, spelled "a".
  Hive hive;
  ParseRegistryText(
      "REGEDIT4\n"
      "[HKLM\\A]\n\"One\"=dword:1\n\"Two\"=dword:2\n\"one\"=dword:3\n\"Two\"=-\n\"TWO\"=dword:4\n"
      "[HKLM\\A\\Child]\n[HKLM\\AB]\n[HKLM\\A!]\n[HKLM\\B]\n"
      "[-hklm\\a]\n\"Lost\"=dword:5\n"
      "[HKLM\\a]\n\"Three\"=dword:6\n",
      &hive);
  std::vector<std::string> seen;
  for (const HiveKey& key : hive.keys) {
    std::string line = key.path;
    for (const HiveValue& value : key.values) {
      line += " " + value.name + "=" + std::to_string(value.data[0]);
    }
    seen.push_back(line);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"HKEY_LOCAL_MACHINE\\AB", "HKEY_LOCAL_MACHINE\\A!",
                                            "HKEY_LOCAL_MACHINE\\B", "HKEY_LOCAL_MACHINE\\a Three=6"}));
  // The machine root still exists as the parent of the remaining keys, matched without regard to
  // case.
  EXPECT_TRUE(HiveKeyExists(hive, "hkey_local_machine"));
  EXPECT_FALSE(HiveKeyExists(hive, "HKEY_LOCAL_MACHINE\\A\\Child"));

  // Parsing into the same hive leaves only this text's single key, so a parse does not add to
  // earlier contents.
  ParseRegistryText(
      "REGEDIT4\n[HKLM\\A]\n\"One\"=dword:1\n\"Two\"=dword:2\n\"one\"=dword:3\n"
      "\"Two\"=-\n\"TWO\"=dword:4\n",
      &hive);
  ASSERT_EQ(hive.keys.size(), 1u);
  seen.clear();
  for (const HiveValue& value : hive.keys[0].values) {
    seen.push_back(value.name + "=" + std::to_string(value.data[0]));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"One=3", "TWO=4"}));
}

// ASCII and Latin-1 units keep their byte, 0x20AC gives 0x80, 0x2122 gives 0x99 and 0x81 stays.
// 0x80, 0x100 and the lone surrogate unit 0xD83D each give '?'.
TEST(RegistryText, CodePageConversionOfSingleUnits) {
  const struct {
    uint16_t unit;
    unsigned char byte;
  } cases[] = {{0x41, 0x41},   {0xE9, 0xE9},  {0x20AC, 0x80}, {0x2122, 0x99},
               {0x0081, 0x81}, {0x0080, '?'}, {0x0100, '?'},  {0xD83D, '?'}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<unsigned char>(Utf16UnitToWindows1252(c.unit)), c.byte) << c.unit;
  }
}

TEST(RegistryText, SkipsLinesItCannotUnderstand) {
  const char* bad[] = {
      "\"Unterminated=dword:00000001",
      "\"NoEquals\" dword:00000001",
      "\"BadDword\"=dword:1234567890",
      "\"BadDigits\"=dword:12xz",
      "\"BadHex\"=hex:01,0g",
      "\"BadByte\"=hex:100",
      "\"BadType\"=hex(zz):01",
      "\"BadText\"=\"open",
      "\"Trailing\"=\"x\" y",
      "\"Unknown\"=qword:1",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Broken",
      "[]",
      "just some words",
  };
  // "Orphan" comes before the header and any section, so it belongs to no key. The one section T
  // must end with only the good values.
  std::string file = "\"Orphan\"=dword:00000001\nREGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n";
  int n = 0;
  for (const char* line : bad) {
    file += line;
    // Every bad line is followed by a good value, which shows that a rejected line, even a broken
    // section header, neither stops reading nor opens a new key. "dword:1234567890" fails by
    // having more than eight digits, and "hex:100" by having three.
    file += "\n\"Good" + std::to_string(n++) + "\"=dword:00000001\n";
  }
  Hive hive;
  ParseRegistryText(file, &hive);
  ASSERT_EQ(hive.keys.size(), 1u);
  const HiveKey& key = hive.keys[0];
  // Thirteen bad lines give thirteen good values, Good0 to Good12, in order.
  ASSERT_EQ(key.values.size(), static_cast<std::size_t>(n));  // only the good ones
  for (int i = 0; i < n; ++i) EXPECT_EQ(key.values[i].name, "Good" + std::to_string(i));
}

// Data the quoted or dword forms cannot hold is written as typed hex: an inner zero as hex(1) and
// a two-byte dword as hex(4). A quote in a name is escaped with a backslash, and a 100-byte list
// wraps with ",\\" and an indented continuation.
TEST(RegistryText, WritesValuesTheTextFormCannotHoldAsHex) {
  Hive hive;
  HiveKey& key = CreateHiveKey(hive, "HKEY_LOCAL_MACHINE\\K");
  const HiveValue values[] = {
      {"InnerZero", kRegSz, "ab\0cd\0"s},
      {"NoTerminator", kRegSz, "abc"s},
      {"LineBreak", kRegSz, "a\r\nb\0"s},
      {"ShortDword", kRegDword, "\x01\x02"s},
      {"Long", kRegBinary, std::string(100, '\x5a')},
      {"Quote\"Name", kRegSz, "x\0"s},
  };
  for (const HiveValue& v : values) SetHiveValue(key, v.name, v.type, v.data);
  std::string written = FormatRegistryText(hive);
  EXPECT_NE(written.find("\"InnerZero\"=hex(1):61,62,00,63,64,00\r\n"), std::string::npos);
  EXPECT_NE(written.find("\"ShortDword\"=hex(4):01,02\r\n"), std::string::npos);
  EXPECT_NE(written.find("\"Quote\\\"Name\"=\"x\"\r\n"), std::string::npos);
  EXPECT_NE(written.find(",\\\r\n  5a,"), std::string::npos);  // the long list wraps

  Hive again;
  ParseRegistryText(written, &again);
  ASSERT_EQ(again.keys.size(), 1u);
  // All six values must read back with the type and data they were set with, including the string
  // without a terminator and the one holding CR LF.
  ASSERT_EQ(again.keys[0].values.size(), std::size(values));
  for (const HiveValue& v : values) {
    const HiveValue* back = FindHiveValue(again.keys[0], v.name);
    ASSERT_NE(back, nullptr) << v.name;
    EXPECT_EQ(back->type, v.type) << v.name;
    EXPECT_EQ(back->data, v.data) << v.name;
  }
}

}  // namespace
}  // namespace rurizuvod

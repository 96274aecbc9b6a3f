// Reading and writing the registry export text format.
#include "platform/registry_text.h"

#include <array>
#include <optional>
#include <vector>

#include "base/fixed_text.h"

namespace rurizuvod {
namespace {

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";

// Unicode code points of Windows-1252 bytes 0x80..0x9F. The five bytes the
// code page leaves undefined stand for the code points of the same number.
constexpr std::array<uint16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string DecodeUtf16Le(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() / 2);
  // Units are two bytes, low byte first. An odd trailing byte never forms a unit and is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint16_t unit = static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
    // A surrogate pair is one character outside the code page: one '?'.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      uint16_t next = static_cast<uint16_t>(static_cast<unsigned char>(bytes[i + 2]) |
                                            (static_cast<unsigned char>(bytes[i + 3]) << 8));
      // Skipping the low unit here means the pair adds one character. A high unit with no low unit
      // after it advances by two bytes only.
      if (next >= 0xDC00 && next <= 0xDFFF) i += 2;
    }
    text.push_back(Utf16UnitToWindows1252(unit));
  }
  return text;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to `maxDigits` hex digits, nothing else.
std::optional<uint32_t> ParseHexNumber(std::string_view s, std::size_t maxDigits) {
  // Eight digits at most fill exactly 32 bits, so the shifts never lose bits. With two digits the
  // value stays at 0xFF or below, as in "1A", which gives 26.
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  uint32_t n = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    n = (n << 4) | static_cast<uint32_t>(d);
  }
  return n;
}

// Reads a quoted text at the start of `s` (which begins with '"'), undoing
// the \\ and \" escapes; moves `s` past the closing quote.
std::optional<std::string> ParseQuoted(std::string_view* s) {
  std::string out;
  // Starts at 1 to step over the opening quote.
  std::size_t i = 1;
  while (i < s->size()) {
    char c = (*s)[i];
    if (c == '"') {
      s->remove_prefix(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < s->size() && ((*s)[i + 1] == '\\' || (*s)[i + 1] == '"')) {
      out.push_back((*s)[i + 1]);
      i += 2;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  // No closing quote: `s` is left unmoved.
  return std::nullopt;
}

// Comma-separated bytes of one or two hex digits; an empty list is no bytes.
std::optional<std::string> ParseHexList(std::string_view list) {
  std::string bytes;
  list = Trim(list);
  // Drops one trailing comma, so "01,02," reads as two bytes and a lone "," reads as no bytes.
  if (!list.empty() && list.back() == ',') list.remove_suffix(1);
  if (Trim(list).empty()) return bytes;
  while (true) {
    std::size_t comma = list.find(',');
    // Each item is trimmed first. An empty item, as in "01,,02", fails the whole list.
    std::optional<uint32_t> byte = ParseHexNumber(Trim(list.substr(0, comma)), 2);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<char>(*byte));
    if (comma == std::string_view::npos) return bytes;
    list.remove_prefix(comma + 1);
  }
}

// Splits the text into lines at LF, dropping one CR before each LF.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line ending is not followed by an empty line, and empty text gives no lines.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The canonical full path of a section name: the short root name HKLM
// becomes HKEY_LOCAL_MACHINE; other roots are kept as written.
std::string CanonicalKeyPath(std::string_view path) {
  std::size_t slash = path.find('\\');
  std::string_view root = path.substr(0, slash);
  // The root runs up to the first backslash, or is the whole path when there is none.
  // "hklm\Software" becomes "HKEY_LOCAL_MACHINE\Software", and a root spelled out in another
  // letter case is rewritten the same way.
  if (!EqualNoCase(root, "HKLM") && !EqualNoCase(root, kLocalMachineRoot)) return std::string(path);
  std::string out(kLocalMachineRoot);
  if (slash != std::string_view::npos) out.append(path.substr(slash));
  return out;
}

class TextReader {
 public:
  TextReader(std::vector<std::string_view> lines, Hive* hive)
      : lines_(std::move(lines)), hive_(hive) {}

  void Run() {
    // `next_` is a member so that JoinContinuations can consume the lines that follow a value.
    for (next_ = 0; next_ < lines_.size();) {
      std::string_view line = Trim(lines_[next_++]);
      // Headers match exactly after trimming, and they are skipped wherever they appear.
      if (line.empty() || line.front() == ';' || line == kHeader4 || line == kHeader5) continue;
      if (line.front() == '[') {
        Section(line);
      } else if (line.front() == '"' || line.front() == '@') {
        Value(line);
      }
      // Anything else is not understood and skipped.
    }
  }

 private:
  void Section(std::string_view line) {
    std::size_t close = line.rfind(']');
    // rfind keeps a ']' inside the name, so "[A]B]" names "A]B". A line rejected here leaves the
    // current section unchanged.
    if (close == std::string_view::npos || !Trim(line.substr(close + 1)).empty()) return;
    std::string_view name = line.substr(1, close - 1);
    bool remove = !name.empty() && name.front() == '-';
    if (remove) name.remove_prefix(1);
    if (name.empty()) return;
    std::string path = CanonicalKeyPath(name);
    // Cleared before a removal so that the values that follow a removed section are dropped.
    current_.reset();
    if (remove) {
      RemoveHiveKey(*hive_, path);
      return;
    }
    CreateHiveKey(*hive_, path);
    // The path is kept rather than a key pointer, because a later CreateHiveKey can move the keys.
    // Value looks the key up again.
    current_ = path;
  }

  void Value(std::string_view line) {
    // Continuation lines belong to this value even when the value is skipped.
    std::string joined = JoinContinuations(line);
    std::string_view rest = joined;
    std::string name;
    // '@' is the unnamed value, whose name is "".
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else {
      std::optional<std::string> quoted = ParseQuoted(&rest);
      if (!quoted) return;
      name = std::move(*quoted);
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=') return;
    rest = Trim(rest.substr(1));
    // The line is parsed in full before this check, so continuation lines are consumed even here.
    if (!current_) return;  // no section yet, or a removed one
    HiveKey* key = FindHiveKey(*hive_, *current_);
    if (key == nullptr) return;

    if (rest == "-") {
      RemoveHiveValue(*key, name);
    } else if (!rest.empty() && rest.front() == '"') {
      std::optional<std::string> text = ParseQuoted(&rest);
      if (!text || !Trim(rest).empty()) return;
      // Stored with its terminating zero, which is the form WritableAsText expects when the value
      // is written back.
      text->push_back('\0');
      SetHiveValue(*key, name, kRegSz, std::move(*text));
    } else if (rest.size() >= 6 && EqualNoCase(rest.substr(0, 6), "dword:")) {
      // The digits must follow "dword:" directly, with up to eight of them. The number is stored
      // low byte first, so "dword:00000102" gives the bytes 02 01 00 00.
      std::optional<uint32_t> n = ParseHexNumber(rest.substr(6), 8);
      if (!n) return;
      std::string bytes(4, '\0');
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((*n >> (8 * i)) & 0xFF);
      SetHiveValue(*key, name, kRegDword, std::move(bytes));
    } else if (rest.size() >= 3 && EqualNoCase(rest.substr(0, 3), "hex")) {
      HexValue(key, name, rest.substr(3));
    }
  }

  void HexValue(HiveKey* key, const std::string& name, std::string_view rest) {
    uint32_t type = kRegBinary;
    if (!rest.empty() && rest.front() == '(') {
      std::size_t close = rest.find(')');
      if (close == std::string_view::npos) return;
      // "hex(7):" gives type 7 and "hex:" keeps kRegBinary. The form "hex():" fails because there
      // are no digits.
      std::optional<uint32_t> n = ParseHexNumber(rest.substr(1, close - 1), 8);
      if (!n) return;
      type = *n;
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != ':') return;
    std::optional<std::string> bytes = ParseHexList(rest.substr(1));
    if (!bytes) return;
    SetHiveValue(*key, name, type, std::move(*bytes));
  }

  // A value whose line ends in a backslash goes on in the next line.
  std::string JoinContinuations(std::string_view line) {
    std::string joined(line);
    // Only hex data continues, so a quoted text that ends in a backslash stays whole. When the
    // file ends after a trailing backslash, the backslash is dropped anyway.
    while (!joined.empty() && joined.back() == '\\' && IsHexValue(joined)) {
      joined.pop_back();
      if (next_ >= lines_.size()) break;
      joined.append(Trim(lines_[next_++]));
    }
    return joined;
  }

  // True when the data after '=' is a hex list (only those continue).
  static bool IsHexValue(std::string_view line) {
    std::size_t at = 0;
    // Run passes only lines that start with '"' or '@', and for '@' the data starts at index 1.
    if (line.front() == '"') {
      std::string_view rest = line;
      if (!ParseQuoted(&rest)) return false;
      at = line.size() - rest.size();
    } else {
      at = 1;
    }
    std::string_view rest = TrimLeft(line.substr(at));
    if (rest.empty() || rest.front() != '=') return false;
    rest = TrimLeft(rest.substr(1));
    return rest.size() >= 3 && EqualNoCase(rest.substr(0, 3), "hex");
  }

  std::vector<std::string_view> lines_;
  Hive* hive_;
  std::size_t next_ = 0;
  std::optional<std::string> current_;
};

void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  for (char c : text) {
    // Escapes exactly what ParseQuoted undoes.
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}

// A REG_SZ is written as text only when the text form gives the same bytes
// back: one terminating zero, no zero inside, no line break.
bool WritableAsText(const HiveValue& value) {
  // The data "ab\0" is written as "ab". The data "a\0b\0" has a zero inside it, and empty data has
  // no terminator, so both fall back to hex(1).
  if (value.type != kRegSz || value.data.empty() || value.data.back() != '\0') return false;
  std::string_view text(value.data.data(), value.data.size() - 1);
  return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// `column` is the length of the output line so far, including the name and the prefix. A break
// comes only after a comma with more bytes to follow. The break is a backslash, CR LF and two
// spaces, which JoinContinuations trims and joins on reading.
void AppendHexList(std::string* out, std::string_view bytes, std::size_t column) {
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Two digits plus the terminator fit in `digits`.
    FormatBounded(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
    out->append(digits);
    column += 2;
    if (i + 1 == bytes.size()) break;
    out->push_back(',');
    ++column;
    // Long lists wrap the way registry editors wrap them.
    if (column > 76) {
      out->append("\\\r\n  ");
      column = 2;
    }
  }
}

void AppendValue(std::string* out, const HiveValue& value) {
  std::size_t lineStart = out->size();
  if (value.name.empty()) {
    out->push_back('@');
  } else {
    AppendQuoted(out, value.name);
  }
  out->push_back('=');
  if (WritableAsText(value)) {
    AppendQuoted(out, std::string_view(value.data.data(), value.data.size() - 1));
  } else if (value.type == kRegDword && value.data.size() == 4) {
    uint32_t n = 0;
    // Reads the bytes low byte first, the reverse of how a dword is stored when read.
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(value.data[i]);
    char digits[16];
    FormatBounded(digits, sizeof digits, "dword:%08x", n);
    out->append(digits);
  } else {
    char prefix[24] = "hex:";
    // Any other type is written as "hex(N):", with N in lowercase hex, so type 16 becomes
    // "hex(10):". This includes REG_SZ data that cannot be written as text and a dword whose size
    // is not four bytes, and reading it back gives the same type and bytes.
    if (value.type != kRegBinary) FormatBounded(prefix, sizeof prefix, "hex(%x):", value.type);
    out->append(prefix);
    AppendHexList(out, value.data, out->size() - lineStart);
  }
  out->append("\r\n");
}

}  // namespace

char Utf16UnitToWindows1252(uint16_t unit) {
  // In these two ranges the code point and the byte are the same number, so 0x00E9 gives 0xE9.
  // Units from 0x80 to 0x9F and above 0xFF go through the table, where index i stands for byte
  // 0x80 + i.
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == unit) return static_cast<char>(0x80 + i);
  }
  return '?';
}

void ParseRegistryText(std::string_view fileBytes, Hive* hive) {
  std::string decoded;
  if (fileBytes.size() >= 2 && static_cast<unsigned char>(fileBytes[0]) == 0xFF &&
      static_cast<unsigned char>(fileBytes[1]) == 0xFE) {
    // Only the FF FE mark selects UTF-16, and the mark itself is not decoded. The lines point into
    // `decoded`, which lives until Run has finished.
    decoded = DecodeUtf16Le(fileBytes.substr(2));
    fileBytes = decoded;
  }
  // The sections are applied to the hive as it stands, merging with the keys it already has.
  TextReader(SplitLines(fileBytes), hive).Run();
}

std::string FormatRegistryText(const Hive& hive) {
  std::string out(kHeader4);
  out.append("\r\n\r\n");
  // Every listed key gets a section, even one without values, followed by a blank line. Ancestor
  // keys that are not listed get no section.
  for (const HiveKey& key : hive.keys) {
    out.push_back('[');
    out.append(key.path);
    out.append("]\r\n");
    for (const HiveValue& value : key.values) AppendValue(&out, value);
    out.append("\r\n");
  }
  return out;
}

}  // namespace rurizuvod

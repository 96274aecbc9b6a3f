// Reading the registry export text format into a hive, noting the lines each
// key and value came from.
#include "registry/registry_text.h"

#include <array>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rurizuvod {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Unicode code points of Windows-1252 bytes 0x80..0x9F. The five bytes the
// code page leaves undefined stand for the code points of the same number.
constexpr std::array<uint16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint16_t Utf16Unit(std::string_view bytes, std::size_t at, bool bigEndian) {
  auto low = static_cast<unsigned char>(bytes[at + (bigEndian ? 1 : 0)]);
  auto high = static_cast<unsigned char>(bytes[at + (bigEndian ? 0 : 1)]);
  return static_cast<uint16_t>(low | (high << 8));
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint16_t unit = Utf16Unit(bytes, i, bigEndian);
    // A surrogate pair is one character outside the code page: one '?'.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      uint16_t next = Utf16Unit(bytes, i + 2, bigEndian);
      if (next >= 0xDC00 && next <= 0xDFFF) i += 2;
    }
    text.push_back(Utf16UnitToWindows1252(unit));
  }
  return text;
}

// The file's form, told by its byte-order mark, or for UTF-16LE without one
// by the zero high bytes of its first two characters (8-bit text has no
// zero bytes). `markSize` is the size of the mark to skip.
RegistryEncoding DetectEncoding(std::string_view bytes, std::size_t* markSize) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  *markSize = 0;
  if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
    *markSize = 2;
    return RegistryEncoding::kUtf16Le;
  }
  if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
    *markSize = 2;
    return RegistryEncoding::kUtf16Be;
  }
  if (bytes.size() >= 4 && at(0) != 0 && at(1) == 0 && at(2) != 0 && at(3) == 0) {
    return RegistryEncoding::kUtf16Le;
  }
  return RegistryEncoding::kEightBit;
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

bool IsBlankText(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to `maxDigits` hex digits, nothing else.
std::optional<uint32_t> ParseHexNumber(std::string_view s, std::size_t maxDigits) {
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
  return std::nullopt;
}

// Comma-separated bytes of one or two hex digits; an empty list is no bytes.
std::optional<std::string> ParseHexList(std::string_view list) {
  std::string bytes;
  list = Trim(list);
  if (!list.empty() && list.back() == ',') list.remove_suffix(1);
  if (Trim(list).empty()) return bytes;
  while (true) {
    std::size_t comma = list.find(',');
    std::optional<uint32_t> byte = ParseHexNumber(Trim(list.substr(0, comma)), 2);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<char>(*byte));
    if (comma == std::string_view::npos) return bytes;
    list.remove_prefix(comma + 1);
  }
}

// Splits the text into lines at LF; one CR before each LF (or at the very
// end) is part of the line end, not of the line.
std::vector<TextLine> SplitLines(std::string_view text) {
  std::vector<TextLine> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t feed = text.find('\n', begin);
    std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    std::size_t contentEnd = (end > begin && text[end - 1] == '\r') ? end - 1 : end;
    lines.push_back(TextLine{begin, contentEnd, next});
    begin = next;
  }
  return lines;
}

// The canonical full path of a section name: the short root name HKLM
// becomes HKEY_LOCAL_MACHINE; other roots are kept as written.
std::string CanonicalKeyPath(std::string_view path) {
  std::size_t slash = path.find('\\');
  std::string_view root = path.substr(0, slash);
  if (!EqualNoCase(root, "HKLM") && !EqualNoCase(root, kLocalMachineRoot)) return std::string(path);
  std::string out(kLocalMachineRoot);
  if (slash != std::string_view::npos) out.append(path.substr(slash));
  return out;
}

// Collects keys and values in file order. Removals only mark entries dead
// and every lookup goes through an index, so a file of any number of keys
// and values is read in time proportional to its size. Where nothing was
// removed, the collected vectors and indexes become the hive's as they are.
class HiveBuilder {
 public:
  // The live key of this path, created when there is none.
  std::size_t OpenKey(std::string path) {
    auto [slot, added] = byPath_.emplace(FoldedName(path), keys_.size());
    if (added) {
      keys_.emplace_back();
      keys_.back().path = std::move(path);
    }
    return slot->second;
  }

  // Removes the key and every live key below it.
  void RemoveKey(std::string_view path) {
    std::string folded = FoldedName(path);
    if (auto exact = byPath_.find(folded); exact != byPath_.end()) Kill(exact);
    folded.push_back('\\');
    for (auto below = byPath_.lower_bound(folded);
         below != byPath_.end() && below->first.compare(0, folded.size(), folded) == 0;) {
      below = Kill(below);
    }
  }

  // A repeated name keeps the first one's place and takes the last one's data.
  void SetValue(std::size_t key, std::string name, uint32_t type, std::string data, LineRange lines) {
    Key& k = keys_[key];
    auto [slot, added] = k.byName.emplace(FoldedName(name), k.values.size());
    if (added) {
      k.values.push_back(HiveValue{std::move(name), type, std::move(data)});
      k.lines.push_back(lines);
      return;
    }
    HiveValue& v = k.values[slot->second];
    v.type = type;
    v.data = std::move(data);
    k.lines[slot->second] = lines;
  }

  void RemoveValue(std::size_t key, std::string_view name) {
    Key& k = keys_[key];
    auto found = k.byName.find(FoldedName(name));
    if (found == k.byName.end()) return;
    if (k.dead.size() < k.values.size()) k.dead.resize(k.values.size(), false);
    k.dead[found->second] = true;
    ++k.deadCount;
    k.byName.erase(found);
  }

  void Touch(std::size_t key, std::size_t line) { keys_[key].lastLine = line; }

  // Moves the live keys and values into the document, in order.
  void Finish(RegistryDocument* document) {
    Hive& hive = document->hive;
    const bool keysKept = byPath_.size() == keys_.size();
    hive.keys.reserve(byPath_.size());
    document->keyLastLine.reserve(byPath_.size());
    document->valueLines.reserve(byPath_.size());
    for (Key& key : keys_) {
      if (!key.live) continue;
      HiveKey& out = hive.keys.emplace_back();
      out.path = std::move(key.path);
      if (key.deadCount == 0) {
        out.values = std::move(key.values);
        out.valueIndex = std::move(key.byName);
        document->valueLines.push_back(std::move(key.lines));
      } else {
        std::vector<LineRange> lines;
        for (std::size_t i = 0; i < key.values.size(); ++i) {
          if (i < key.dead.size() && key.dead[i]) continue;
          out.valueIndex.emplace(FoldedName(key.values[i].name), out.values.size());
          out.values.push_back(std::move(key.values[i]));
          lines.push_back(key.lines[i]);
        }
        document->valueLines.push_back(std::move(lines));
      }
      document->keyLastLine.push_back(key.lastLine);
    }
    if (keysKept) {
      hive.keyIndex = std::move(byPath_);
    } else {
      for (std::size_t i = 0; i < hive.keys.size(); ++i) {
        hive.keyIndex.emplace(FoldedName(hive.keys[i].path), i);
      }
    }
    keys_.clear();
    byPath_.clear();
  }

 private:
  struct Key {
    std::string path;
    std::vector<HiveValue> values;
    std::vector<LineRange> lines;                         // per value
    std::unordered_map<std::string, std::size_t> byName;  // live values only
    std::vector<bool> dead;                               // per value; empty while none was removed
    std::size_t deadCount = 0;
    std::size_t lastLine = 0;
    bool live = true;
  };

  using PathSlot = std::map<std::string, std::size_t>::iterator;

  PathSlot Kill(PathSlot at) {
    keys_[at->second].live = false;
    return byPath_.erase(at);
  }

  std::vector<Key> keys_;
  std::map<std::string, std::size_t> byPath_;  // live keys only
};

class TextReader {
 public:
  TextReader(std::string_view text, const std::vector<TextLine>& lines, HiveBuilder* builder)
      : text_(text), lines_(lines), builder_(builder) {}

  void Run() {
    for (next_ = 0; next_ < lines_.size();) {
      std::string_view line = Trim(Line(next_++));
      if (IsRegistryHeader(line)) {
        sawHeader_ = true;
        continue;
      }
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        Section(line);
      } else if (line.front() == '"' || line.front() == '@') {
        Value(line);
      }
      // Anything else is not understood and skipped.
    }
  }

  bool sawHeader() const { return sawHeader_; }
  bool sawSection() const { return sawSection_; }

 private:
  std::string_view Line(std::size_t index) const {
    const TextLine& line = lines_[index];
    return text_.substr(line.begin, line.end - line.begin);
  }

  void Section(std::string_view line) {
    std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || !Trim(line.substr(close + 1)).empty()) return;
    std::string_view name = line.substr(1, close - 1);
    bool remove = !name.empty() && name.front() == '-';
    if (remove) name.remove_prefix(1);
    if (name.empty()) return;
    sawSection_ = true;
    std::string path = CanonicalKeyPath(name);
    current_ = kNoKey;
    if (remove) {
      builder_->RemoveKey(path);
      return;
    }
    current_ = builder_->OpenKey(std::move(path));
    builder_->Touch(current_, next_ - 1);
  }

  void Value(std::string_view line) {
    LineRange lines{next_ - 1, next_ - 1};
    // Continuation lines belong to this value even when the value is skipped.
    std::string joined = JoinContinuations(line);
    lines.last = next_ - 1;
    std::string_view rest = joined;
    std::string name;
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
    if (current_ == kNoKey) return;  // no section yet, or a removed one
    const std::size_t key = current_;

    if (rest == "-") {
      builder_->RemoveValue(key, name);
    } else if (!rest.empty() && rest.front() == '"') {
      std::optional<std::string> text = ParseQuoted(&rest);
      if (!text || !Trim(rest).empty()) return;
      text->push_back('\0');
      builder_->SetValue(key, std::move(name), kRegSz, std::move(*text), lines);
    } else if (rest.size() >= 6 && EqualNoCase(rest.substr(0, 6), "dword:")) {
      std::optional<uint32_t> n = ParseHexNumber(rest.substr(6), 8);
      if (!n) return;
      std::string bytes(4, '\0');
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((*n >> (8 * i)) & 0xFF);
      builder_->SetValue(key, std::move(name), kRegDword, std::move(bytes), lines);
    } else if (rest.size() >= 3 && EqualNoCase(rest.substr(0, 3), "hex")) {
      if (!HexValue(key, std::move(name), rest.substr(3), lines)) return;
    } else {
      return;
    }
    builder_->Touch(key, lines.last);
  }

  bool HexValue(std::size_t key, std::string name, std::string_view rest, LineRange lines) {
    uint32_t type = kRegBinary;
    if (!rest.empty() && rest.front() == '(') {
      std::size_t close = rest.find(')');
      if (close == std::string_view::npos) return false;
      std::optional<uint32_t> n = ParseHexNumber(rest.substr(1, close - 1), 8);
      if (!n) return false;
      type = *n;
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != ':') return false;
    std::optional<std::string> bytes = ParseHexList(rest.substr(1));
    if (!bytes) return false;
    builder_->SetValue(key, std::move(name), type, std::move(*bytes), lines);
    return true;
  }

  // A value whose line ends in a backslash goes on in the next line.
  std::string JoinContinuations(std::string_view line) {
    std::string joined(line);
    while (!joined.empty() && joined.back() == '\\' && IsHexValue(joined)) {
      joined.pop_back();
      if (next_ >= lines_.size()) break;
      joined.append(Trim(Line(next_++)));
    }
    return joined;
  }

  // True when the data after '=' is a hex list (only those continue).
  static bool IsHexValue(std::string_view line) {
    std::size_t at = 0;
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

  std::string_view text_;
  const std::vector<TextLine>& lines_;
  HiveBuilder* builder_;
  std::size_t next_ = 0;
  // A key index, not an optional: g++ 12 at -O2 -g takes an optional's value
  // for uninitialised here (-Wmaybe-uninitialized).
  static constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);
  std::size_t current_ = kNoKey;
  bool sawHeader_ = false;
  bool sawSection_ = false;
};

}  // namespace

char Utf16UnitToWindows1252(uint16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == unit) return static_cast<char>(0x80 + i);
  }
  return '?';
}

bool IsRegistryHeader(std::string_view line) {
  line = Trim(line);
  // A UTF-8 byte-order mark before the header is not part of it.
  if (line.substr(0, kUtf8Mark.size()) == kUtf8Mark) line.remove_prefix(kUtf8Mark.size());
  return line == kRegedit4Header || line == kHeader5;
}

std::size_t RegistryDataOffset(std::string_view line) {
  std::string_view rest = TrimLeft(line);
  if (rest.empty()) return 0;
  if (rest.front() == '@') {
    rest.remove_prefix(1);
  } else if (rest.front() != '"' || !ParseQuoted(&rest)) {
    return 0;
  }
  rest = TrimLeft(rest);
  if (rest.empty() || rest.front() != '=') return 0;
  rest = TrimLeft(rest.substr(1));
  return line.size() - rest.size();
}

RegistryDocument ReadRegistryDocument(std::string_view fileBytes) {
  RegistryDocument document;
  std::size_t markSize = 0;
  document.encoding = DetectEncoding(fileBytes, &markSize);
  if (document.encoding == RegistryEncoding::kEightBit) {
    document.text.assign(fileBytes);
  } else {
    document.text = DecodeUtf16(fileBytes.substr(markSize), document.encoding == RegistryEncoding::kUtf16Be);
  }
  document.lines = SplitLines(document.text);
  HiveBuilder builder;
  TextReader reader(document.text, document.lines, &builder);
  reader.Run();
  builder.Finish(&document);
  document.hasHeader = reader.sawHeader();
  document.understood = reader.sawHeader() || reader.sawSection() || IsBlankText(document.text);
  return document;
}

void ParseRegistryText(std::string_view fileBytes, Hive* hive) {
  *hive = std::move(ReadRegistryDocument(fileBytes).hive);
}

}  // namespace rurizuvod

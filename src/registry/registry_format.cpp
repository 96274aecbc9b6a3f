// Writing a hive, or single values, as registry export text.
#include <string>

#include "base/fixed_text.h"
#include "registry/registry_text.h"

namespace rurizuvod {
namespace {

// The file's own line end, used by FormatRegistryText; the other functions take the line end from
// the caller, so an edit can match a file that ends its lines with LF.
constexpr std::string_view kCrLf = "\r\n";

// Escapes only the backslash and the quote, the two escapes ParseQuoted undoes; every other byte
// is copied as it is.
void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}

// A REG_SZ is written as text only when the text form gives the same bytes
// back: one terminating zero, no zero inside, no line break.
bool WritableAsText(uint32_t type, std::string_view data) {
  if (type != kRegSz || data.empty() || data.back() != '\0') return false;
  std::string_view text = data.substr(0, data.size() - 1);
  // The length 3 is needed: built from the plain literal, the view would stop at its leading zero
  // and be empty.
  return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// `column` is the width of the line so far; each byte adds two digits and a comma. Past 76 the
// line ends in a backslash and goes on indented by two spaces, so `column` restarts at 2.
void AppendHexList(std::string* out, std::string_view bytes, std::size_t column, std::string_view lineEnd) {
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    FormatBounded(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
    out->append(digits);
    column += 2;
    // The last byte gets no comma, so a list never ends in a comma or in a backslash with nothing
    // after it.
    if (i + 1 == bytes.size()) break;
    out->push_back(',');
    ++column;
    // Long lists wrap the way registry editors wrap them.
    if (column > 76) {
      out->push_back('\\');
      out->append(lineEnd);
      out->append("  ");
      column = 2;
    }
  }
}

}  // namespace

std::string FormatRegistryData(uint32_t type, std::string_view data, std::size_t column,
                               std::string_view lineEnd) {
  std::string out;
  if (WritableAsText(type, data)) {
    AppendQuoted(&out, data.substr(0, data.size() - 1));
  } else if (type == kRegDword && data.size() == 4) {
    uint32_t n = 0;
    // The four bytes are little-endian: "\x01\x00\x00\x00" gives n = 1, written "dword:00000001".
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(data[i]);
    char digits[16];
    FormatBounded(digits, sizeof digits, "dword:%08x", n);
    out.append(digits);
  } else {
    // REG_BINARY is plain "hex:"; any other type, including a REG_SZ that cannot be text, names
    // its number, as type 7 gives "hex(7):".
    char prefix[24] = "hex:";
    if (type != kRegBinary) FormatBounded(prefix, sizeof prefix, "hex(%x):", type);
    out.append(prefix);
    // The prefix's length is added so that wrapping counts everything already on the line.
    AppendHexList(&out, data, column + out.size(), lineEnd);
  }
  return out;
}

std::string FormatRegistryValue(const HiveValue& value, std::string_view lineEnd) {
  std::string out;
  if (value.name.empty()) {
    out.push_back('@');
  } else {
    AppendQuoted(&out, value.name);
  }
  out.push_back('=');
  // The name and '=' give the column at which the data starts.
  out.append(FormatRegistryData(value.type, value.data, out.size(), lineEnd));
  out.append(lineEnd);
  return out;
}

std::string FormatRegistryText(const Hive& hive) {
  std::string out(kRegedit4Header);
  out.append("\r\n\r\n");
  for (const HiveKey& key : hive.keys) {
    out.push_back('[');
    out.append(key.path);
    out.append("]\r\n");
    for (const HiveValue& value : key.values) out.append(FormatRegistryValue(value, kCrLf));
    out.append(kCrLf);
  }
  return out;
}

}  // namespace rurizuvod

// Decoding UTF-8 strictly, for escaping and for counting columns.
#include "base/printable_text.h"

namespace rurizuvod {
namespace {

// An inclusive span of code points; In scans each table from start to end, so the order of entries
// within a table does not change the answer.
struct Range {
  char32_t first;
  char32_t last;
};

// Characters that reorder text or break lines where a reader does not see it.
constexpr Range kLayoutControls[] = {{0x061C, 0x061C}, {0x200E, 0x200F}, {0x2028, 0x202E}, {0x2066, 0x2069}};

constexpr Range kZeroWidth[] = {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200D},
                                {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}};

constexpr Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},  {0x3400, 0x4DBF},
                           {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},  {0xF900, 0xFAFF},
                           {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
                           {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};

template <std::size_t N>
bool In(const Range (&ranges)[N], char32_t c) {
  for (const Range& range : ranges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

bool Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of a well-formed sequence at the start of bytes (no
// overlong form, no surrogate, nothing above U+10FFFF), with its length.
bool Decode(std::string_view bytes, char32_t* c, std::size_t* length) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t size = 0;
  char32_t least = 0;
  // Lead bytes C0 and C1 are excluded because every two-byte form they start encodes a value below
  // 0x80. F5 and above are excluded because they start values past U+10FFFF. Any other byte, a
  // stray continuation byte included, fails.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, least = 0x80, *c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, least = 0x800, *c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, least = 0x10000, *c = lead & 0x07;
  } else {
    return false;
  }
  if (bytes.size() < size) return false;
  for (std::size_t i = 1; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (!Continuation(byte)) return false;
    *c = (*c << 6) | (byte & 0x3F);
  }
  // least rejects overlong forms: E0 80 80 builds 0, below 0x800. Example: C3 A9 gives 0x03 << 6 |
  // 0x29 = 0xE9, with length 2.
  if (*c < least || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) return false;
  *length = size;
  return true;
}

}  // namespace

TextStep StepAt(std::string_view bytes) {
  TextStep step;
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (byte < 0x80) {
    step.character = true;
    step.codePoint = byte;
    step.escaped = byte < 0x20 || byte == 0x7F;
    return step;
  }
  // A failed decode returns the defaults: one byte, no character, escaped. The emitter then writes
  // that single byte as \xNN and resumes at the next byte.
  if (!Decode(bytes, &step.codePoint, &step.length)) return TextStep{};
  step.character = true;
  // Every decoded code point is at least 0x80, so a value of at most 0x9F is a C1 control.
  step.escaped = step.codePoint <= 0x9F || In(kLayoutControls, step.codePoint);
  return step;
}

std::string PrintableText(std::string_view bytes) {
  std::string out;
  // Reserving the input's size covers the case where nothing is escaped; each escape only
  // lengthens the output.
  out.reserve(bytes.size());
  EmitPrintable(bytes, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

namespace {

std::size_t ColumnsOf(const TextStep& step) {
  // A byte outside well-formed UTF-8 counts one column, and so does any ASCII character, controls
  // included.
  if (!step.character) return 1;
  if (In(kZeroWidth, step.codePoint)) return 0;
  return In(kWide, step.codePoint) ? 2 : 1;
}

}  // namespace

std::size_t DisplayColumns(std::string_view printable) {
  std::size_t columns = 0;
  while (!printable.empty()) {
    const TextStep step = StepAt(printable);
    columns += ColumnsOf(step);
    printable.remove_prefix(step.length);
  }
  return columns;
}

std::size_t PrefixWithinColumns(std::string_view printable, std::size_t columns) {
  std::size_t used = 0;
  std::size_t bytes = 0;
  while (bytes < printable.size()) {
    const TextStep step = StepAt(printable.substr(bytes));
    const std::size_t width = ColumnsOf(step);
    // A zero-width step still fits once the limit is reached, so a combining mark stays with its
    // base. Example: with columns 3 over 'a', a CJK character and 'b', 1 and then 3 columns are
    // used, the loop stops before 'b' and returns 4 bytes.
    if (used + width > columns) break;
    used += width;
    bytes += step.length;
  }
  return bytes;
}

}  // namespace rurizuvod

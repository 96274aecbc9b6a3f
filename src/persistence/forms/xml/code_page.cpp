// Windows-1252 <-> UTF-8 for token texts and service messages.
#include "persistence/forms/xml/code_page.h"

namespace rurizuvod {

namespace {

// Code points of the bytes 0x80..0x9F; the rest of the code page equals
// Latin-1, where a byte's value is its code point.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char32_t CodePointOf(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

// The byte for a code point, or '?' when the code page has none.
char ByteOf(char32_t point) {
  if (point < 0x80 || (point >= 0xA0 && point <= 0xFF)) return static_cast<char>(point);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == point) return static_cast<char>(0x80 + i);
  }
  return '?';
}

void AppendUtf8(char32_t point, std::string* out) {
  if (point < 0x80) {
    out->push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (point >> 6)));
    out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// Decodes one character at `*at`, advancing past it. A malformed sequence
// yields U+FFFD and advances one byte.
char32_t NextCodePoint(std::string_view text, std::size_t* at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t i = *at;
  const unsigned char lead = byte(i);
  int extra = 0;
  char32_t point = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    *at = i + 1;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, point = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, point = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, point = lead & 0x07, minimum = 0x10000;
  } else {
    *at = i + 1;
    return 0xFFFD;
  }
  if (text.size() - i <= static_cast<std::size_t>(extra)) {
    *at = i + 1;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) {
      *at = i + 1;
      return 0xFFFD;
    }
    point = (point << 6) | (next & 0x3F);
  }
  if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    *at = i + 1;
    return 0xFFFD;
  }
  *at = i + 1 + extra;
  return point;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 2);
  for (char c : ansi) AppendUtf8(CodePointOf(static_cast<unsigned char>(c)), &out);
  return out;
}

bool Utf8ToAnsi(std::string_view utf8, char* out, std::size_t size) {
  if (size == 0) return false;
  std::size_t written = 0;
  std::size_t at = 0;
  while (at < utf8.size()) {
    if (written + 1 >= size) {
      out[0] = '\0';
      return false;
    }
    out[written++] = ByteOf(NextCodePoint(utf8, &at));
  }
  out[written] = '\0';
  return true;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) out.push_back(ByteOf(NextCodePoint(utf8, &at)));
  return out;
}

}  // namespace rurizuvod

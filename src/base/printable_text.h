// Text from outside (message bytes, tokens, file names, addresses) made safe
// to print on a terminal or in a log: a control character could clear the
// screen, set the window title, write the clipboard (OSC 52) or hide what
// follows, so every one is written as an escape instead.
//
// Escaped: the C0 bytes (0x00-0x1F, tab and line ends included) and DEL as
// \xNN; the C1 controls as UTF-8 (U+0080-U+009F) and the characters that
// reorder or break lines (U+061C, U+200E-U+200F, U+2028-U+202E,
// U+2066-U+2069) as \uNNNN; every byte that is not part of well-formed UTF-8
// (a raw 0x9B among them, which a terminal in an 8-bit mode takes for CSI)
// as \xNN. Everything else, printable ASCII and well-formed UTF-8, stays as
// it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rurizuvod {

// One step of the walk over the text: the bytes it covers, the character
// they make (none for a byte that is not well-formed UTF-8) and whether it
// is to be escaped.
struct TextStep {
  std::size_t length = 1;
  bool character = false;
  char32_t codePoint = 0;
  bool escaped = true;
};

// The step at the start of `bytes` (not empty).
TextStep StepAt(std::string_view bytes);

// Calls emit(std::string_view) with the printable form piece by piece,
// allocating nothing (for lines written while memory runs out).
template <typename Emit>
void EmitPrintable(std::string_view bytes, Emit emit) {
  static constexpr char kHex[] = "0123456789abcdef";
  while (!bytes.empty()) {
    std::size_t plain = 0;
    TextStep step;
    while (plain < bytes.size() && !(step = StepAt(bytes.substr(plain))).escaped) plain += step.length;
    if (plain > 0) emit(bytes.substr(0, plain));
    if (plain == bytes.size()) return;
    char escape[8] = {'\\'};
    if (step.character && step.codePoint >= 0x80) {
      escape[1] = 'u';
      for (int i = 0; i < 4; ++i) escape[2 + i] = kHex[(step.codePoint >> (12 - 4 * i)) & 0xF];
      emit(std::string_view(escape, 6));
    } else {
      const auto byte = static_cast<unsigned char>(bytes[plain]);
      escape[1] = 'x';
      escape[2] = kHex[byte >> 4];
      escape[3] = kHex[byte & 0xF];
      emit(std::string_view(escape, 4));
    }
    bytes.remove_prefix(plain + step.length);
  }
}

// The printable form of `bytes`.
std::string PrintableText(std::string_view bytes);

// The columns a terminal gives printable text: East Asian wide characters
// take two, combining marks none, every other character one.
std::size_t DisplayColumns(std::string_view printable);

// The bytes of the longest start of printable text that takes at most
// `columns` columns, never cutting a character.
std::size_t PrefixWithinColumns(std::string_view printable, std::size_t columns);

}  // namespace rurizuvod

// Base64 decoding with the standard alphabet, one line at a time.
#include "message/base64.h"

#include <array>
#include <string>
#include <string_view>

namespace rurizuvod {
namespace {

// Negative markers, so they can never collide with the values 0 to 63 of the alphabet.
constexpr int8_t kNotInAlphabet = -1;
constexpr int8_t kWhiteSpace = -2;
constexpr int8_t kPadding = -3;

// Built at compile time; every byte starts as outside the alphabet, and only the 64 letters, six
// white-space characters and '=' are then changed.
constexpr std::array<int8_t, 256> MakeValueTable() {
  std::array<int8_t, 256> table{};
  for (auto& value : table) value = kNotInAlphabet;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  for (char c : {' ', '\t', '\n', '\r', '\v', '\f'}) table[static_cast<unsigned char>(c)] = kWhiteSpace;
  table['='] = kPadding;
  return table;
}

constexpr std::array<int8_t, 256> kValues = MakeValueTable();

// The cast to unsigned char makes bytes above 127 index 128 to 255 instead of going negative.
int8_t ValueOf(char c) { return kValues[static_cast<unsigned char>(c)]; }

// Skips white space; returns the first other character (or the terminator).
const char* SkipWhiteSpace(const char* p) {
  while (*p != '\0' && ValueOf(*p) == kWhiteSpace) ++p;
  return p;
}

}  // namespace

// state counts the characters read of the current four-character group. For "TWE=": T=19 writes
// 76; W=22 completes 77 ('M') and begins 96; E=4 completes 97 ('a') and begins 0; '=' stops the
// loop in state 3, and 2 is returned.
int32_t DecodeBase64(const char* line, char* output, int32_t capacity) {
  if (line == nullptr || output == nullptr) return -1;
  auto* out = reinterpret_cast<unsigned char*>(output);
  int32_t written = 0;
  int state = 0;
  const char* p = line;
  for (; *p != '\0'; ++p) {
    const int8_t v = ValueOf(*p);
    if (v == kWhiteSpace) continue;
    if (v == kPadding) break;
    if (v == kNotInAlphabet) return -1;
    const auto bits = static_cast<unsigned>(v);
    switch (state) {
      case 0:
        // Cases 1 and 2 write the byte ahead as well, so they need written + 1 to be inside the
        // capacity.
        if (written >= capacity) return -1;
        out[written] = static_cast<unsigned char>(bits << 2);
        state = 1;
        break;
      case 1:
        if (written + 1 >= capacity) return -1;
        out[written] = static_cast<unsigned char>(out[written] | (bits >> 4));
        out[written + 1] = static_cast<unsigned char>((bits & 0x0f) << 4);
        ++written;
        state = 2;
        break;
      case 2:
        if (written + 1 >= capacity) return -1;
        out[written] = static_cast<unsigned char>(out[written] | (bits >> 2));
        out[written + 1] = static_cast<unsigned char>((bits & 0x03) << 6);
        ++written;
        state = 3;
        break;
      default:
        if (written >= capacity) return -1;
        out[written] = static_cast<unsigned char>(out[written] | bits);
        ++written;
        state = 0;
        break;
    }
  }

  // Without padding, only complete groups are accepted: "TWE" ends in state 3 and gives -1.
  if (*p == '\0') return state == 0 ? written : -1;

  // The loop stopped at a padding character.
  if (state == 0 || state == 1) return -1;
  ++p;
  // Two characters need "==": the second '=' may follow white space.
  if (state == 2) {
    p = SkipWhiteSpace(p);
    if (*p != '=') return -1;
    ++p;
  }
  // Only white space may follow the padding.
  if (*SkipWhiteSpace(p) != '\0') return -1;
  // The byte begun ahead of time holds the last character's unused bits.
  if (out[written] != 0) return -1;
  return written;
}

namespace {

// A group cut short (by padding or the end) still gives its whole bytes.
void FlushPartialGroup(uint32_t& bits, int& held, std::string& output) {
  // Two values hold 12 bits, one whole byte; three hold 18 bits, two bytes; a single value's 6
  // bits make no byte and are dropped.
  if (held == 2) output.push_back(static_cast<char>((bits >> 4) & 0xff));
  if (held == 3) {
    output.push_back(static_cast<char>((bits >> 10) & 0xff));
    output.push_back(static_cast<char>((bits >> 2) & 0xff));
  }
  // Clearing lets decoding go on after padding inside the text.
  bits = 0;
  held = 0;
}

}  // namespace

void DecodeBase64Text(std::string_view text, std::string& output) {
  uint32_t bits = 0;
  int held = 0;  // six-bit values in `bits`
  bool begun = false;
  bool lineHasData = false;
  for (const char c : text) {
    // A line with no data after decoding has begun ends the body; blank lines before the data are
    // passed over.
    if (c == '\n') {
      if (begun && !lineHasData) return;
      lineHasData = false;
      continue;
    }
    const int8_t v = ValueOf(c);
    if (v == kPadding) {
      FlushPartialGroup(bits, held, output);
      // A line holding only padding still counts as data, so it does not end the body.
      lineHasData = true;
      continue;
    }
    // White space, including the '\r' of CRLF lines, and bytes outside the alphabet are skipped.
    if (v < 0) continue;
    begun = true;
    lineHasData = true;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    // Four values give three bytes: "TWFu" is 19, 22, 5, 46, which gives "Man".
    if (++held == 4) {
      output.push_back(static_cast<char>((bits >> 16) & 0xff));
      output.push_back(static_cast<char>((bits >> 8) & 0xff));
      output.push_back(static_cast<char>(bits & 0xff));
      bits = 0;
      held = 0;
    }
  }
  // Text ending inside a group still gives its whole bytes.
  FlushPartialGroup(bits, held, output);
}

}  // namespace rurizuvod

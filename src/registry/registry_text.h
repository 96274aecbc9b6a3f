// The registry export text format: reading a file's bytes into a hive and
// writing a hive back as text.
//
// Reading accepts the "REGEDIT4" and "Windows Registry Editor Version 5.00"
// headers, 8-bit text or UTF-16 (little-endian with or without its
// byte-order mark, big-endian with it; converted to Windows-1252), and CR LF
// or LF line ends. A line that cannot be understood is skipped and the rest
// is read. Writing gives "REGEDIT4", 8-bit text and CR LF line ends, keys and
// values in the hive's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry_hive.h"

namespace rurizuvod {

inline constexpr std::string_view kRegedit4Header = "REGEDIT4";

enum class RegistryEncoding { kEightBit, kUtf16Le, kUtf16Be };

// One line of the text: its content is [begin, end), without the CR LF or
// LF that ends it; the next line starts at `next`.
struct TextLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

// The lines of one setting: a value line and its continuation lines.
struct LineRange {
  std::size_t first = 0;
  std::size_t last = 0;
};

// A store file as read: the hive it gives, and where in its text each key
// and value came from, so that a write can change one line and keep the rest.
struct RegistryDocument {
  Hive hive;
  std::string text;  // the file as 8-bit text: UTF-16 converted, byte-order mark dropped
  RegistryEncoding encoding = RegistryEncoding::kEightBit;
  // False for bytes that hold something but neither a header nor a section:
  // what they are is unknown, so they must not be written over.
  bool understood = true;
  bool hasHeader = false;
  std::vector<TextLine> lines;
  // Per hive key: the last line that set, removed or opened it.
  std::vector<std::size_t> keyLastLine;
  // Per hive key and value: the lines that gave the value its data.
  std::vector<std::vector<LineRange>> valueLines;
};

RegistryDocument ReadRegistryDocument(std::string_view fileBytes);

// Fills the empty `hive` with the file's sections and values in file order.
void ParseRegistryText(std::string_view fileBytes, Hive* hive);

// The whole hive as registry export text.
std::string FormatRegistryText(const Hive& hive);

// One value line, `"Name"=data` or `@=data`, ending in `lineEnd`; a long hex
// list goes on in continuation lines that end in `lineEnd` too.
std::string FormatRegistryValue(const HiveValue& value, std::string_view lineEnd);

// The data part of a value line (after '='), for a line whose text before
// the data is `column` bytes long.
std::string FormatRegistryData(uint32_t type, std::string_view data, std::size_t column,
                               std::string_view lineEnd);

// Where the data of a value line starts: past the name, the '=' and any
// blanks after it; 0 when the line is not a value line.
std::size_t RegistryDataOffset(std::string_view line);

// True for a line that is one of the two headers (blanks around allowed).
bool IsRegistryHeader(std::string_view line);

// The Windows-1252 byte of one UTF-16 code unit; '?' when there is none.
char Utf16UnitToWindows1252(uint16_t unit);

}  // namespace rurizuvod

// The registry export text format: reading a file's bytes into a hive and
// writing a hive back as text.
//
// Reading accepts the "REGEDIT4" and "Windows Registry Editor Version 5.00"
// headers, 8-bit text or UTF-16LE with a byte-order mark (converted to
// Windows-1252), and CR LF or LF line ends. A line that cannot be understood
// is skipped and the rest is read. Writing gives "REGEDIT4", 8-bit text and
// CR LF line ends, keys and values in the hive's order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry_hive.h"

namespace rurizuvod {

// Applies the file's sections and values to `hive` in file order.
void ParseRegistryText(std::string_view fileBytes, Hive* hive);

// The whole hive as registry export text.
std::string FormatRegistryText(const Hive& hive);

// The Windows-1252 byte of one UTF-16 code unit; '?' when there is none.
char Utf16UnitToWindows1252(uint16_t unit);

}  // namespace rurizuvod

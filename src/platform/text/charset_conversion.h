// Converting text in a named charset to UTF-8, through the C library's
// iconv (which loads its conversion modules from disk, hence here).
//
// Contract: ConvertToUtf8 appends the text converted from `charset` to
// `out` and returns true, skipping bytes that are not valid in that charset;
// it returns false, appending nothing, when the C library knows no such
// charset. Each thread keeps its converters open for the charsets it has
// met (at most kCachedConverters), so a walk over a folder opens each once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rurizuvod {

inline constexpr std::size_t kCachedConverters = 8;

bool ConvertToUtf8(std::string_view charset, std::string_view text, std::string& out);

}  // namespace rurizuvod

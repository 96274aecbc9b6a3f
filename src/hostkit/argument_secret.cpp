// Blanking a password on the process's own command line.
#include "hostkit/argument_secret.h"

#include <cstring>
#include <string_view>

#include "base/ascii_case.h"

namespace rurizuvod::hostkit {

using rurizuvod::StartsWithNoCase;

void HideAddressPassword(char* argument) {
  const std::string_view text(argument);
  const std::size_t scheme = text.find("://");
  // Only arguments that begin with "redis" (in any case) and hold "://" are changed.
  if (scheme == std::string_view::npos || !StartsWithNoCase(argument, "redis")) return;
  const std::size_t start = scheme + 3;
  // A prefix (alice@example.com) is no sign-in text.
  std::size_t prefixAt = std::string_view::npos;
  // The earlier of the two prefix marks bounds the search for '@', so an '@' inside the prefix
  // value is not taken for the end of the sign-in text; with neither mark, the whole text is
  // searched.
  for (std::string_view mark : {"?prefix=", "&prefix="}) {
    const std::size_t found = text.find(mark);
    if (found < prefixAt) prefixAt = found;
  }
  const std::size_t at = text.substr(0, prefixAt).rfind('@');
  if (at == std::string_view::npos || at < start) return;
  const std::size_t colon = text.substr(start, at - start).find(':');
  const std::size_t from = colon == std::string_view::npos ? start : start + colon + 1;
  std::memset(argument + from, '*', at - from);
}

}  // namespace rurizuvod::hostkit

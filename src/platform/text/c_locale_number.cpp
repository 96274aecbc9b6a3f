// C-locale decimal parsing through one C locale object made on first use.
#include "platform/text/c_locale_number.h"

#include <locale.h>
#include <stdlib.h>

namespace rurizuvod {

double ParseDecimalInCLocale(const char* text) {
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (cLocale == static_cast<locale_t>(0)) return ::strtod(text, nullptr);
  return ::strtod_l(text, nullptr, cLocale);
}

}  // namespace rurizuvod

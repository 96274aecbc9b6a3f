// Numbers written the C way ('.' before the fraction), read whatever the
// process locale says.
#pragma once

namespace rurizuvod {

// strtod over text in the C locale: leading blanks, a sign, digits with an
// optional '.' fraction and exponent; 0 when the text starts with no number.
double ParseDecimalInCLocale(const char* text);

}  // namespace rurizuvod

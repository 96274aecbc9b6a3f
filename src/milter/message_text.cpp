// Builds the spooled header lines.
#include "milter/message_text.h"

namespace rurizuvod::milter {

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

std::string HeaderLine(std::string_view name, std::string_view value, bool valueKeepsLeadingSpace) {
  std::string line(name);
  line.push_back(':');
  // Without the leading-space option the MTA drops the blank after the colon;
  // put the usual one back.
  if (!valueKeepsLeadingSpace && !value.empty()) line.push_back(' ');
  line += WithCrLf(value);
  line += "\r\n";
  return line;
}

}  // namespace rurizuvod::milter

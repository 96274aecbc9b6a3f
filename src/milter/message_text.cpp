// Builds the spooled header lines and the envelope text, and reads the SP
// of a result record.
#include "milter/message_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace rurizuvod::milter {
namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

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

std::string EnvelopeAddress(std::string_view address) {
  if (address.size() >= 2 && address.front() == '<' && address.back() == '>') {
    address = address.substr(1, address.size() - 2);
  }
  return std::string(address);
}

std::string EnvelopeText(std::string_view sender, const std::vector<std::string>& recipients,
                         bool authenticated) {
  std::string text = "Sender=";
  text += sender;
  text += "\r\nRecipients=";
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    if (i > 0) text.push_back(',');
    text += recipients[i];
  }
  text += "\r\nAuthenticationStatus=";
  text += authenticated ? "1" : "0";
  text += "\r\n";
  return text;
}

std::optional<SpamProbability> ResultSpamProbability(std::string_view record) {
  const std::size_t open = record.find("<SP>");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t start = open + 4;
  const std::size_t close = record.find("</SP>", start);
  if (close == std::string_view::npos || close == start) return std::nullopt;
  SpamProbability probability;
  probability.text = std::string(record.substr(start, close - start));
  errno = 0;
  char* end = nullptr;
  probability.value = std::strtod(probability.text.c_str(), &end);
  if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(probability.value)) return std::nullopt;
  return probability;
}

bool SameHeaderName(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (FoldAscii(left[i]) != FoldAscii(right[i])) return false;
  }
  return true;
}

}  // namespace rurizuvod::milter

// The envelope file's text.
#include "hostkit/envelope.h"

namespace rurizuvod::hostkit {
namespace {

// Bytes that could start a line or split a list in the engine's reading.
constexpr bool ChangesStructure(unsigned char c) { return c < 0x20 || c == 0x7F || c == ',' || c == ';'; }

}  // namespace

// Brackets are removed only when both ends carry them: "<a@b" stays as it is, and "<>" gives the
// empty text.
std::string EnvelopeAddress(std::string_view address) {
  if (address.size() >= 2 && address.front() == '<' && address.back() == '>') {
    address = address.substr(1, address.size() - 2);
  }
  return std::string(address);
}

// The reserve is only a lower bound, since each escaped byte grows from one byte to three.
std::string EnvelopeValue(std::string_view address) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string value;
  value.reserve(address.size());
  for (const char byte : address) {
    const auto c = static_cast<unsigned char>(byte);
    if (!ChangesStructure(c)) {
      value.push_back(byte);
      continue;
    }
    value.push_back('%');
    // The high half of the byte, then the low half: ',' (0x2C) becomes "%2C" and ';' (0x3B)
    // becomes "%3B".
    value.push_back(kHex[c >> 4]);
    value.push_back(kHex[c & 0x0F]);
  }
  return value;
}

std::string EnvelopeText(std::string_view sender, const std::vector<std::string>& recipients,
                         bool authenticated) {
  std::string text = "Sender=";
  text += EnvelopeValue(sender);
  text += "\r\nRecipients=";
  // The separating commas are added after each address is escaped, so only these commas split the
  // list; no recipients gives an empty "Recipients=" line.
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    if (i > 0) text.push_back(',');
    text += EnvelopeValue(recipients[i]);
  }
  text += "\r\nAuthenticationStatus=";
  text += authenticated ? "1" : "0";
  text += "\r\n";
  return text;
}

}  // namespace rurizuvod::hostkit

// The envelope file's text.
#include "hostkit/envelope.h"

namespace rurizuvod::hostkit {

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

}  // namespace rurizuvod::hostkit

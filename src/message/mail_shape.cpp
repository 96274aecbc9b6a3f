// The shape of a mail message: a header field first.
#include "message/mail_shape.h"

#include <cstddef>

#include "message/mime_header.h"

namespace rurizuvod {

bool LooksLikeMail(std::string_view message) {
  if (message.starts_with("From ")) {
    const std::size_t end = message.find('\n');
    if (end == std::string_view::npos) return false;
    message.remove_prefix(end + 1);
  }
  const std::string_view line = message.substr(0, message.find('\n'));
  std::size_t colon = 0;
  return mime_detail::IsFieldName(line, &colon);
}

}  // namespace rurizuvod

// Header-line tests, line decoding and the append rule of the message reader.
#include "message/message_text.h"

#include <cstring>

#include "base/text_search.h"
#include "message/base64.h"
#include "message/quoted_printable.h"

namespace rurizuvod {
TransferEncoding EncodingOfHeader(const char* line) {
  if (FindNoCase(line, "quoted-printable") != nullptr) return TransferEncoding::kQuotedPrintable;
  if (FindNoCase(line, "base64") != nullptr) return TransferEncoding::kBase64;
  return TransferEncoding::kNone;
}

const char* DecodeBodyLine(const char* line, TransferEncoding encoding, char* decoded) {
  switch (encoding) {
    case TransferEncoding::kQuotedPrintable:
      DecodeQuotedPrintable(line, decoded, kLineSize);
      return decoded;
    case TransferEncoding::kBase64: {
      int32_t count = DecodeBase64(line, decoded, static_cast<int32_t>(kLineSize));
      // A line of at most kLineSize - 1 characters decodes to far fewer
      // bytes, so the terminator stays inside the buffer. A rejected line
      // contributes nothing.
      decoded[count >= 0 && static_cast<std::size_t>(count) < kLineSize ? count : 0] = '\0';
      return decoded;
    }
    case TransferEncoding::kNone:
      break;
  }
  return line;
}

namespace {

void AppendBounded(char* text, int32_t& textLength, const char* piece, std::size_t length) {
  if (length == 0 || textLength < 0) return;
  const auto used = static_cast<std::size_t>(textLength);
  if (used + length >= static_cast<std::size_t>(kMessageTextLimit)) return;
  std::memcpy(text + used, piece, length);
  textLength = static_cast<int32_t>(used + length);
  text[textLength] = '\0';
}

}  // namespace

void AppendText(MessageSource& source, const char* piece, std::size_t length) {
  AppendBounded(source.text, source.textLength, piece, length);
}

void AppendHeaderText(MessageSource& source, const char* piece, std::size_t length) {
  AppendBounded(source.headerText, source.headerTextLength, piece, length);
}

}  // namespace rurizuvod

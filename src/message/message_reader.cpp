// The message reader: the header pass and the single-part body; multipart
// bodies go to the MIME walker.
#include "message/message_reader.h"

#include <cstring>

#include "base/fixed_text.h"
#include "base/text_search.h"
#include "message/message_text.h"
#include "message/multipart_walker.h"
#include "message/tokenizer_table.h"
#include "platform/files/text_file.h"

namespace rurizuvod {
namespace {

struct TopLevelHeaders {
  TransferEncoding encoding = TransferEncoding::kNone;
  bool multipart = false;
  FixedText<kDelimiterSize> boundary;
  FixedText<kDelimiterSize> delimiter;  // "--" and the boundary
};

void ExamineHeaderLine(const char* line, MessageSource& source, TopLevelHeaders& headers) {
  if (StartsWithNoCase(line, "Subject: ")) {
    // A later Subject replaces an earlier one; continuation lines are not
    // added. A line piece is far shorter than the text buffer.
    CopyBounded(source.text, sizeof source.text, line + 9);
    source.textLength = static_cast<int32_t>(std::strlen(source.text));
  }
  if (StartsWithNoCase(line, "Content-Type: multipart")) headers.multipart = true;
  if (StartsWithNoCase(line, "Content-Transfer-Encoding: ")) headers.encoding = EncodingOfHeader(line);
  if (headers.multipart && FindNoCase(line, "boundary=") != nullptr) {
    char* value = headers.boundary.data();
    GetParameterValue(line, "boundary=", value, kDelimiterSize);
    headers.boundary.Recount();
    // A value too long for the delimiter buffers is not cut to fit: it
    // counts as no boundary at all, and the body is read as one part.
    if (headers.boundary.size() > kMaxBoundaryLength) headers.boundary.Clear();
    headers.delimiter.Format("--%s", headers.boundary.c_str());
  }
}

}  // namespace

int32_t ReadMessage(MessageSource& source, const MessageReadSettings& settings) {
  const TokenizerKind& kind = TokenizerNumbered(settings.tokenizer);
  source.tokenizer = kind.number;
  return kind.read(source, settings);
}

int32_t ReadClassicMessage(MessageSource& source, const MessageReadSettings& settings) {
  source.text[0] = '\0';
  source.textLength = 0;
  source.headerText[0] = '\0';
  source.headerTextLength = 0;
  if (std::memchr(source.path, '\0', sizeof source.path) == nullptr) return 0;

  LineReader file;
  if (!file.Open(source.path, FileMode::kText)) return 0;

  char line[kLineSize];
  TopLevelHeaders headers;
  while (file.ReadLine(line, sizeof line)) {
    if (IsBlankLine(line)) break;
    if (file.AtEnd()) break;  // a last line without a line end is not examined
    ExamineHeaderLine(line, source, headers);
    if (settings.headerTokens) AppendHeaderText(source, line, std::strlen(line));
  }

  if (headers.multipart && !headers.boundary.empty()) {
    WalkMultipart(file, source, headers.delimiter.c_str(), settings);
  } else {
    char decoded[kLineSize];
    while (file.ReadLine(line, sizeof line)) {
      const char* text = DecodeBodyLine(line, headers.encoding, decoded);
      AppendText(source, text, std::strlen(text));
    }
  }
  // A read that failed partway ended the file early: the message is as
  // unreadable as one that could not be opened, not a shorter message.
  return file.error() == 0 ? 1 : 0;
}

}  // namespace rurizuvod

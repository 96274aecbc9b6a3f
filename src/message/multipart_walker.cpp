// The MIME walker: part headers, text part bodies, skipped parts and nested
// multipart/alternative levels.
#include "message/multipart_walker.h"

#include <cstring>

#include "base/ascii_case.h"
#include "base/fixed_text.h"
#include "base/text_search.h"
#include "message/html_text.h"
#include "message/message_text.h"

namespace rurizuvod {
namespace {

// Line buffers shared by every level of one walk, so a nested level costs
// only its small per-part buffers.
struct WalkBuffers {
  char line[kLineSize];
  char decoded[kLineSize];
  char boundaryValue[kLineSize];
};

struct PartHeaders {
  FixedText<kDelimiterSize> contentType;
  FixedText<kDelimiterSize> boundary;  // "--" and the boundary value
  bool boundaryUsable = true;
  TransferEncoding encoding = TransferEncoding::kNone;
};

// Reads one part's header lines, up to and including the blank line.
void ReadPartHeaders(LineReader& file, WalkBuffers& buffers, PartHeaders& part) {
  char* line = buffers.line;
  while (file.ReadLine(line, kLineSize)) {
    if (StartsWithNoCase(line, "Content-Type: ")) {
      // The value without its last character (the line end), cut at its
      // parameters.
      part.contentType.Assign(line + 14);
      if (!part.contentType.empty()) {
        char* value = part.contentType.data();
        value[part.contentType.size() - 1] = '\0';
        value[std::strcspn(value, ";\r\n")] = '\0';
        part.contentType.Recount();
      }
    }
    if (StartsWithNoCase(line, "Content-Transfer-Encoding: ")) {
      part.encoding = EncodingOfHeader(line);
    }
    if (FindNoCase(line, "boundary=") != nullptr) {
      // Only a quoted value is recognised: the text between the first two
      // double quotes, or to the end of the line after a lone one.
      char* value = buffers.boundaryValue;
      value[0] = '\0';
      GetField(line, "\"", 2, value, kLineSize - 1, 0);
      part.boundaryUsable = std::strlen(value) <= kMaxBoundaryLength;
      if (part.boundaryUsable) {
        part.boundary.Format("--%s", value);
      } else {
        part.boundary.Clear();
      }
    }
    if (IsBlankLine(line)) return;
  }
}

enum class PartEnd { kEndOfFile, kNextDelimiter, kCloseDelimiter };

// Whether `line` is a delimiter line of the level.
PartEnd DelimiterKind(const char* line, const char* delimiter, const char* closeDelimiter) {
  if (StartsWithNoCase(line, closeDelimiter)) return PartEnd::kCloseDelimiter;
  if (StartsWithNoCase(line, delimiter)) return PartEnd::kNextDelimiter;
  return PartEnd::kEndOfFile;
}

// Reads lines up to the next delimiter line of the level; `onLine` gets
// every other line.
template <typename OnLine>
PartEnd ReadToDelimiter(LineReader& file, char* line, const char* delimiter, const char* closeDelimiter,
                        OnLine&& onLine) {
  while (file.ReadLine(line, kLineSize)) {
    PartEnd end = DelimiterKind(line, delimiter, closeDelimiter);
    if (end != PartEnd::kEndOfFile) return end;
    onLine(line);
  }
  return PartEnd::kEndOfFile;
}

void Walk(LineReader& file, MessageSource& source, const char* delimiter, bool stripHtml,
          WalkBuffers& buffers, int depth) {
  FixedText<kDelimiterSize> closeDelimiter;
  if (!closeDelimiter.Format("%s--", delimiter)) return;
  HtmlTagState tagState;  // each level starts inside a tag
  char* line = buffers.line;

  // The preamble.
  while (file.ReadLine(line, kLineSize)) {
    if (StartsWithNoCase(line, delimiter)) break;
  }

  while (!file.AtEnd()) {
    PartHeaders part;
    ReadPartHeaders(file, buffers, part);
    const char* type = part.contentType.c_str();

    if (EqualNoCase(type, "multipart/alternative") && part.boundaryUsable && depth < kMaxWalkDepth) {
      // The nested level ends this part; whatever follows it is read as the
      // headers of this level's next part.
      Walk(file, source, part.boundary.c_str(), stripHtml, buffers, depth + 1);
      continue;
    }

    PartEnd end;
    if (EqualNoCase(type, "text/plain") || EqualNoCase(type, "text/html")) {
      const bool html = stripHtml && FindNoCase(type, "html") != nullptr;
      end = ReadToDelimiter(file, line, delimiter, closeDelimiter.c_str(), [&](const char* bodyLine) {
        const char* text = DecodeBodyLine(bodyLine, part.encoding, buffers.decoded);
        if (html) {
          AppendHtmlText(text, tagState, source);
        } else {
          AppendText(source, text, std::strlen(text));
        }
      });
    } else {
      end = ReadToDelimiter(file, line, delimiter, closeDelimiter.c_str(), [](const char*) {});
    }
    if (end == PartEnd::kCloseDelimiter) return;
  }
}

}  // namespace

int32_t WalkMultipart(LineReader& file, MessageSource& source, const char* delimiter,
                      const MessageReadSettings& settings) {
  if (delimiter == nullptr) return 1;
  WalkBuffers buffers;
  Walk(file, source, delimiter, settings.stripHtml, buffers, 1);
  return 1;
}

}  // namespace rurizuvod

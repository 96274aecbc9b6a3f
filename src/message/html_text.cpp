// Tag stripping of HTML body lines, with a tag state that spans lines.
#include "message/html_text.h"

#include <cstring>

#include "message/message_text.h"

namespace rurizuvod {

void AppendHtmlText(const char* line, HtmlTagState& state, MessageSource& source) {
  const char* position = line;
  if (state.insideTag) {
    position = std::strchr(line, '>');
    if (position == nullptr) return;
    state.insideTag = false;
  }
  // Outside a tag at `position`, which may be the ">" that closed the last
  // tag; that character is never text.
  for (;;) {
    const char* start = *position == '>' ? position + 1 : position;
    const char* open = std::strchr(position, '<');
    if (open == nullptr) {
      AppendText(source, start, std::strlen(start));
      return;
    }
    if (open > start) AppendText(source, start, static_cast<std::size_t>(open - start));
    const char* close = std::strchr(open + 1, '>');
    if (close == nullptr) {
      state.insideTag = true;
      return;
    }
    position = close;
  }
}

}  // namespace rurizuvod

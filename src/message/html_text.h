// Text extraction from HTML body lines: text outside tags is appended to the
// analysed text, tags are removed and nothing is put in their place.
//
// Contract: the tag state starts inside a tag at the beginning of every
// multipart walk and carries over from line to line and from one HTML part
// to the next within that walk. So the first HTML line of a walk loses
// everything before its first ">", and a line without any ">" met inside a
// tag contributes nothing. Each run of text between tags goes through the
// append rule on its own.
#pragma once

#include "message/message_source.h"

namespace rurizuvod {

struct HtmlTagState {
  bool insideTag = true;
};

// Appends the text of one decoded line outside tags and updates the state.
void AppendHtmlText(const char* line, HtmlTagState& state, MessageSource& source);

}  // namespace rurizuvod

// The text of a whole decoded HTML part, for the full-text tokenizer.
//
// Contract: the part is read from its first byte as text (never "inside a
// tag"), so a part without tags keeps all of it. A "<" opens a tag only when
// a letter, "/", "!" or "?" follows and a ">" closes it (quoted attribute
// values may hold ">"); any other "<" is text. Comments, and the contents of
// script and style elements, give nothing. Tags of block elements (and every
// tag not known to be inline) put a space in their place, inline ones (b, i,
// font, span, ...) nothing, so a word split by markup stays whole. The
// values of the href, src and alt attributes are kept as text between
// spaces. Character references (&amp;, &nbsp;, &#233;, &#x41; and the like)
// become their characters in UTF-8; an unknown named one becomes a space.
// At most `budget` bytes are appended to `text`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rurizuvod {

void AppendHtmlDocumentText(std::string_view html, std::string& text, std::size_t budget);

// Whether a part declared as plain text (or not declared) is HTML all the
// same: its first bytes, past white space, open an <html>, <body>,
// <!DOCTYPE html> or <head> tag, or it holds "<html" within its first 1,024 bytes.
bool LooksLikeHtml(std::string_view text);

}  // namespace rurizuvod

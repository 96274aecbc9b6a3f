// MIME header blocks held in memory, for the full-text tokenizer: the
// fields of a block with their folded lines joined, the parameters of a
// field, encoded words, and the ISO-2022-JP escapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rurizuvod {

// Where the header block at the start of `entity` ends and its body begins.
// Lines end in LF (a CR before it belongs to the line end). The block ends
// at its first empty line, which is skipped; a line that is neither a field
// ("Name:" with no space in the name) nor a continuation (it starts with a
// space or a tab) ends it too and is the body's first line. A first line
// "From " (a mailbox separator) is skipped.
//
// `onField(name, value)` gets each field in order: the name as written, the
// value with its continuation lines joined (line ends dropped) and the white
// space at either end trimmed. `scratch` holds the joined value.
template <typename OnField>
std::size_t ForEachHeaderField(std::string_view entity, std::string& scratch, OnField&& onField);

// The value of parameter `name` (lower case, e.g. "boundary") of a field
// value: quoted, or up to the next ";" or white space. Empty when absent.
std::string_view ParameterOf(std::string_view value, std::string_view name);

// The value's first word up to ";", lower case (e.g. "text/html"), into
// `out`.
void MediaTypeOf(std::string_view value, std::string& out);

// Appends the value with its encoded words ("=?charset?B?...?=" and
// "=?charset?Q?...?=") decoded; white space between two encoded words is
// dropped. The charset of the last encoded word goes to `charset` (left
// alone when there is none).
void DecodeEncodedWords(std::string_view value, std::string& out, std::string& charset);

// Whether `text` switches to a two-byte set of ISO-2022-JP (ESC $ B or ESC $ @).
bool HasIso2022Escapes(std::string_view text);

// ISO-2022-JP to EUC-JP, which the two-byte word rule reads: two-byte runs
// get the high bit set on each byte, escape sequences are dropped, ASCII
// stays as it is. Appends to `out`.
void ConvertIso2022Jp(std::string_view text, std::string& out);

// ---------------------------------------------------------------------------

namespace mime_detail {
bool IsFieldName(std::string_view line, std::size_t* colon);
std::string_view TrimSpace(std::string_view text);
}  // namespace mime_detail

template <typename OnField>
std::size_t ForEachHeaderField(std::string_view entity, std::string& scratch, OnField&& onField) {
  std::string_view name;
  bool open = false;
  auto flush = [&]() {
    if (open) onField(name, mime_detail::TrimSpace(scratch));
    open = false;
  };
  std::size_t position = 0;
  bool first = true;
  while (position < entity.size()) {
    const std::size_t newline = entity.find('\n', position);
    const std::size_t next = newline == std::string_view::npos ? entity.size() : newline + 1;
    std::string_view line = entity.substr(position, next - position);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
      flush();
      return next;
    }
    std::size_t colon = 0;
    if ((line[0] == ' ' || line[0] == '\t') && open) {
      scratch.append(line);
    } else if (mime_detail::IsFieldName(line, &colon)) {
      flush();
      name = line.substr(0, colon);
      scratch.assign(line.substr(colon + 1));
      open = true;
    } else if (!(first && line.substr(0, 5) == "From ")) {
      flush();
      return position;
    }
    first = false;
    position = next;
  }
  flush();
  return entity.size();
}

}  // namespace rurizuvod

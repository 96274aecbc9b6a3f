// Pieces the message reader and the MIME walker share: the working buffer
// sizes, header-line tests, transfer decoding of one body line, and the
// append rule of the analysed text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ascii_case.h"
#include "message/message_source.h"

namespace rurizuvod {

// One line as read from the file (a longer physical line arrives in pieces
// of kLineSize - 1 characters), and the decoded form of one body line.
inline constexpr std::size_t kLineSize = 2048;
// Boundary values, delimiters and part content types.
inline constexpr std::size_t kDelimiterSize = 256;
// The longest boundary value whose delimiter ("--" value) and close
// delimiter ("--" value "--") both fit kDelimiterSize with a terminator.
// Longer values are treated as unusable, never cut.
inline constexpr std::size_t kMaxBoundaryLength = kDelimiterSize - 1 - 4;

enum class TransferEncoding { kNone, kQuotedPrintable, kBase64 };

// StartsWithNoCase (base/ascii_case.h) tests a line's beginning; every line
// begins with an empty literal.

// Whether a line begins with a carriage return or a line feed (the blank
// line that ends a header block).
inline bool IsBlankLine(const char* line) { return line[0] == '\r' || line[0] == '\n'; }

// The encoding a Content-Transfer-Encoding header line names:
// "quoted-printable" anywhere in the line, else "base64", else none.
TransferEncoding EncodingOfHeader(const char* line);

// Decodes one body line and returns the decoded text as a string: `line`
// itself when there is no encoding, else `decoded` (kLineSize bytes). A
// base64 line the decoder rejects gives the empty string.
const char* DecodeBodyLine(const char* line, TransferEncoding encoding, char* decoded);

// The append rule: the piece of `length` characters is added only when the
// text stays below kMessageTextLimit characters; a piece that does not fit is
// dropped whole.
void AppendText(MessageSource& source, const char* piece, std::size_t length);

// The same rule for the header text.
void AppendHeaderText(MessageSource& source, const char* piece, std::size_t length);

}  // namespace rurizuvod

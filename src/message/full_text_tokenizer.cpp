// The full-text tokenizer: the MIME walk over a message held in memory, the
// header fields that give tokens, and the cuts into the token list.
#include "message/full_text_tokenizer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ascii_case.h"
#include "message/base64.h"
#include "message/full_text_words.h"
#include "message/html_document_text.h"
#include "message/message_text.h"
#include "message/mime_header.h"
#include "message/quoted_printable.h"
#include "platform/files/text_file.h"
#include "platform/text/charset_conversion.h"

namespace rurizuvod {
namespace {

// The header fields whose words become tokens, and their prefixes: who sent
// the mail and how it is built, never the delivery path (Received, Date,
// Message-ID, list headers), which changes with the period the mail comes
// from. Content-Transfer-Encoding is left out for the same reason: in the
// public corpus quoted-printable marks spam 303 times to 9, while today most
// good mail comes quoted-printable or in base64 (leaving it out changed
// nothing in cross-validation). Short prefixes leave room for the word
// within the token length.
struct HeaderTokenField {
  std::string_view name;
  std::string_view prefix;
};

constexpr HeaderTokenField kHeaderTokenFields[] = {
    {"From", "from:"},
    {"To", "to:"},
    {"Cc", "cc:"},
    {"Reply-To", "reply:"},
    {"Return-Path", "rpath:"},
    {"Content-Type", "ctype:"},
    {"X-Mailer", "mailer:"},
    {"User-Agent", "mailer:"},
    {"X-Priority", "prio:"},
    {"Organization", "org:"},
    {"MIME-Version", "mime:"},
};

const HeaderTokenField* TokenFieldNamed(std::string_view name) {
  for (const HeaderTokenField& field : kHeaderTokenFields) {
    if (EqualNoCase(field.name, name)) return &field;
  }
  return nullptr;
}

constexpr std::string_view kSubjectPrefix = "subj:";
constexpr std::string_view kBodyPrefix = "body:";

constexpr int kMaxDepth = 16;

// Whether a media type or charset name holds only the characters such names
// are made of; any other (a control byte, 8-bit text) makes it no name.
bool IsMimeName(std::string_view name) {
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         std::strchr("!#$&^_.+-/", c) != nullptr;
    if (!allowed || c == '\0') return false;
  }
  return true;
}

// Which header fields of an entity give tokens: the message's own take the
// fields of the table and the Subject, an attached message's its Subject,
// a part's none.
enum class EntityKind { kMessage, kAttachedMessage, kPart };

// What one entity's header block says about its body.
struct EntityHeaders {
  std::string mediaType;  // lower case; empty when not given
  std::string boundary;
  std::string charset;  // lower case
  std::string fileName;
  std::string transferEncoding;  // lower case
};

class FullTextWalk {
 public:
  FullTextWalk(FullTextBuffers& buffers)
      : buffers_(buffers), tokens_(buffers.tokens, kFullTextTokens), budget_(kFullTextBytes) {}

  // After the walk: the kinds of text the message held, as one token in
  // front of the others, so that neither a full stream nor a full list
  // loses it.
  void AddBodyKind() {
    const std::string_view kind = sawPlain_ && sawHtml_ ? "both"
                                  : sawHtml_            ? "html"
                                  : sawPlain_           ? "plain"
                                                        : "none";
    std::string token;
    TokenStream first(token, 1);
    first.Add(kBodyPrefix, kind);
    buffers_.tokens.insert(0, token);
  }

  void Entity(std::string_view entity, int depth, EntityKind kind) {
    EntityHeaders headers;
    const std::size_t bodyStart = ReadHeaders(entity, headers, kind);
    const std::string_view body = entity.substr(bodyStart);
    const std::string& type = headers.mediaType;
    // Attachments' types tell; the text and multipart types only tell how
    // mail was built in the years the dictionary learned from.
    if (!type.empty() && type.rfind("text/", 0) != 0 && type.rfind("multipart/", 0) != 0) {
      tokens_.Add("part:", type);
    }
    if (!headers.charset.empty()) tokens_.Add("charset:", headers.charset);

    if (type.rfind("multipart/", 0) == 0 && !headers.boundary.empty() && depth < kMaxDepth) {
      if (Multipart(body, headers.boundary, depth)) return;
      // No delimiter was found: the body is read as text.
    } else if (type == "message/rfc822" && depth < kMaxDepth) {
      Entity(body, depth + 1, EntityKind::kAttachedMessage);
      return;
    } else if (!type.empty() && type.rfind("text/", 0) != 0 && type.rfind("multipart/", 0) != 0) {
      if (!headers.fileName.empty()) CutWords(headers.fileName, "file:", TextScript::kUtf8, tokens_);
      return;
    }
    Text(body, headers);
  }

 private:
  std::size_t ReadHeaders(std::string_view entity, EntityHeaders& headers, EntityKind kind) {
    return ForEachHeaderField(entity, buffers_.scratch, [&](std::string_view name, std::string_view value) {
      if (EqualNoCase(name, "Content-Type")) {
        MediaTypeOf(value, headers.mediaType);
        if (!IsMimeName(headers.mediaType)) headers.mediaType.clear();
        headers.boundary.assign(ParameterOf(value, "boundary"));
        headers.charset.assign(ParameterOf(value, "charset"));
        for (char& c : headers.charset) c = FoldAscii(c);
        if (!IsMimeName(headers.charset)) headers.charset.clear();
        if (headers.fileName.empty()) headers.fileName.assign(ParameterOf(value, "name"));
      } else if (EqualNoCase(name, "Content-Transfer-Encoding")) {
        MediaTypeOf(value, headers.transferEncoding);
        if (!IsMimeName(headers.transferEncoding)) headers.transferEncoding.clear();
      } else if (EqualNoCase(name, "Content-Disposition")) {
        const std::string_view file = ParameterOf(value, "filename");
        if (!file.empty()) headers.fileName.assign(file);
      }
      if (kind == EntityKind::kPart) return;
      if (EqualNoCase(name, "Subject")) {
        SubjectWords(value);
      } else if (kind != EntityKind::kMessage) {
        return;
      } else if (const HeaderTokenField* field = TokenFieldNamed(name)) {
        HeaderWords(value, field->prefix);
      }
    });
  }

  void HeaderWords(std::string_view value, std::string_view prefix) {
    std::string& decoded = buffers_.headerValue;
    decoded.clear();
    std::string charset;
    DecodeEncodedWords(value, decoded, charset);
    if (!IsMimeName(charset)) charset.clear();
    CutText(decoded, prefix, charset);
  }

  // The Subject's words count as text and once more as Subject words: the
  // line a sender most wants read tells more than a word of the body.
  void SubjectWords(std::string_view value) {
    std::string& decoded = buffers_.headerValue;
    decoded.clear();
    std::string charset;
    DecodeEncodedWords(value, decoded, charset);
    if (!IsMimeName(charset)) charset.clear();
    CutText(decoded, "", charset);
    CutText(decoded, kSubjectPrefix, charset);
  }

  // Walks the parts between the boundary's delimiter lines; false when the
  // body holds no delimiter at all.
  bool Multipart(std::string_view body, std::string_view boundary, int depth) {
    std::size_t partStart = std::string_view::npos;
    bool found = false;
    std::size_t from = 0;
    for (;;) {
      const std::size_t line = NextDelimiterLine(body, boundary, from);
      if (line == std::string_view::npos) break;
      found = true;
      if (partStart != std::string_view::npos) {
        Entity(body.substr(partStart, line - partStart), depth + 1, EntityKind::kPart);
      }
      const std::size_t after = line + 2 + boundary.size();
      if (body.substr(after, 2) == "--") return true;
      const std::size_t newline = body.find('\n', after);
      partStart = newline == std::string_view::npos ? body.size() : newline + 1;
      from = partStart;
    }
    // A last part without its close delimiter is read to the end.
    if (partStart != std::string_view::npos && partStart < body.size()) {
      Entity(body.substr(partStart), depth + 1, EntityKind::kPart);
    }
    return found;
  }

  // The start of the next line from `from` on that begins with "--" and the
  // boundary, or npos.
  static std::size_t NextDelimiterLine(std::string_view body, std::string_view boundary, std::size_t from) {
    while (from < body.size()) {
      const std::size_t at = body.find(boundary, from);
      if (at == std::string_view::npos || at < 2) {
        if (at == std::string_view::npos) return at;
        from = at + 1;
        continue;
      }
      const std::size_t line = at - 2;
      if (body[line] == '-' && body[line + 1] == '-' && (line == 0 || body[line - 1] == '\n')) return line;
      from = at + 1;
    }
    return std::string_view::npos;
  }

  void Text(std::string_view body, const EntityHeaders& headers) {
    if (budget_ == 0) return;
    std::string& decoded = buffers_.decoded;
    decoded.clear();
    std::string_view text = body;
    if (headers.transferEncoding == "base64") {
      DecodeBase64Text(body, decoded);
      text = decoded;
    } else if (headers.transferEncoding == "quoted-printable") {
      DecodeQuotedPrintableText(body, decoded);
      text = decoded;
    }
    const bool html =
        headers.mediaType == "text/html" ||
        ((headers.mediaType.empty() || headers.mediaType == "text/plain") && LooksLikeHtml(text));
    (html ? sawHtml_ : sawPlain_) = true;
    if (html) {
      std::string& plain = buffers_.text;
      plain.clear();
      AppendHtmlDocumentText(text, plain, budget_);
      budget_ -= plain.size();
      CutText(plain, "", headers.charset);
      return;
    }
    if (text.size() > budget_) text = text.substr(0, budget_);
    budget_ -= text.size();
    CutText(text, "", headers.charset);
  }

  // Cuts text in the declared charset (lower case; empty when none). 8-bit
  // text in a charset other than UTF-8 and the Latin ones is converted to
  // UTF-8 first, so the same CJK or Cyrillic words match whatever charset
  // carried them; 8-bit text that declares no charset or a Latin one but
  // looks like a legacy CJK charset is read as GB18030 (which holds GB2312
  // and GBK), and ISO-2022-JP escapes are recognised undeclared too. Latin
  // text stays as it is (converting it measured no better). A charset the C
  // library cannot convert is read as it is (the two-byte rule for the CJK
  // charsets).
  void CutText(std::string_view text, std::string_view prefix, std::string_view charset) {
    const bool eightBit = std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
    const bool latinOrNone = charset.empty() || charset == "us-ascii" || charset == "iso-8859-1" ||
                             charset == "windows-1252" || charset == "latin1";
    std::string_view from = charset;
    if (HasIso2022Escapes(text) && (latinOrNone || charset == "iso-2022-jp")) {
      from = "iso-2022-jp";
    } else if (!eightBit || charset == "utf-8" || charset == "utf8") {
      CutWords(text, prefix, TextScript::kUtf8, tokens_);
      return;
    } else if (latinOrNone && LooksLikeDoubleByteText(text)) {
      from = "gb18030";
    } else if (latinOrNone) {
      CutWords(text, prefix, TextScript::kUtf8, tokens_);
      return;
    }
    std::string& converted = buffers_.converted;
    converted.clear();
    if (ConvertToUtf8(from, text, converted)) {
      CutWords(converted, prefix, TextScript::kUtf8, tokens_);
    } else if (from == "iso-2022-jp") {
      ConvertIso2022Jp(text, converted);
      CutWords(converted, prefix, TextScript::kDoubleByte, tokens_);
    } else {
      CutWords(text, prefix, ScriptOfCharset(from), tokens_);
    }
  }

  FullTextBuffers& buffers_;
  TokenStream tokens_;
  std::size_t budget_;
  bool sawPlain_ = false;
  bool sawHtml_ = false;
};

bool ReadRaw(const char* path, std::string& raw) {
  raw.clear();
  if (std::memchr(path, '\0', kPathSize) == nullptr) return false;
  LineReader file;
  if (!file.Open(path, FileMode::kText)) return false;
  char piece[kLineSize];
  std::size_t length = 0;
  while (raw.size() < kFullTextMessageBytes && file.ReadLine(piece, sizeof piece, &length)) {
    raw.append(piece, length);
  }
  if (raw.size() > kFullTextMessageBytes) raw.resize(kFullTextMessageBytes);
  return file.error() == 0;  // a read that failed partway leaves no message
}

int32_t CutStream(MessageSource& source) {
  source.tokens.limit = kFullTextListLimit;
  const std::string_view stream = source.fullText.tokens;
  int32_t emitted = 0;
  std::size_t position = 0;
  while (position < stream.size()) {
    const std::size_t end = stream.find('\n', position);
    if (end == std::string_view::npos) break;
    CountListOccurrence(source.tokens, stream.data() + position, end - position);
    ++emitted;
    position = end + 1;
  }
  return emitted;
}

}  // namespace

int32_t ReadFullTextMessage(MessageSource& source, const MessageReadSettings& /*settings*/) {
  source.text[0] = '\0';
  source.textLength = 0;
  source.headerText[0] = '\0';
  source.headerTextLength = 0;
  FullTextBuffers& buffers = source.fullText;
  buffers.tokens.clear();
  if (!ReadRaw(source.path, buffers.raw)) return 0;
  FullTextWalk walk(buffers);
  walk.Entity(buffers.raw, 0, EntityKind::kMessage);
  walk.AddBodyKind();
  return 1;
}

bool FullTextLookupVariant(std::string_view token, int32_t step, TokenText& variant) {
  if (step < 0 || step >= kFullTextLookupVariants || token.size() > TokenText::kCapacity) return false;
  // The prefix ends at the first ":"; a word never holds one.
  const std::size_t colon = token.find(':');
  const std::size_t first = colon == std::string_view::npos ? 0 : colon + 1;
  if (colon != std::string_view::npos) {
    const std::string_view prefix = token.substr(0, first);
    const bool wordPrefix =
        prefix == kSubjectPrefix ||
        std::any_of(std::begin(kHeaderTokenFields), std::end(kHeaderTokenFields),
                    [&](const HeaderTokenField& field) { return field.prefix == prefix; });
    if (!wordPrefix || token.find(':', first) != std::string_view::npos) return false;
  }
  if (first >= token.size()) return false;
  // Scoring asks this for nearly every word it does not know: whether the
  // spelling differs is settled before anything is copied.
  const auto isCapital = [](char c) { return c >= 'A' && c <= 'Z'; };
  const char lead = token[first];
  const bool capitalAfterLead =
      std::any_of(token.begin() + static_cast<std::ptrdiff_t>(first) + 1, token.end(), isCapital);
  const bool leadSmall = lead >= 'a' && lead <= 'z';
  if (!(capitalAfterLead || (step == 0 ? isCapital(lead) : leadSmall))) return false;
  char spelled[TokenText::kCapacity];
  std::copy(token.begin(), token.end(), spelled);
  for (std::size_t i = first; i < token.size(); ++i) spelled[i] = FoldAscii(spelled[i]);
  if (step == 1 && (leadSmall || isCapital(lead)))
    spelled[first] = static_cast<char>(FoldAscii(lead) - 'a' + 'A');
  variant.Assign(spelled, token.size());
  return true;
}

int32_t CutFullTextForScoring(MessageSource& source, TokenDictionary& /*dictionary*/) {
  return CutStream(source);
}

int32_t CutFullTextForTraining(MessageSource& source, TokenDictionary& /*dictionary*/) {
  return CutStream(source);
}

}  // namespace rurizuvod

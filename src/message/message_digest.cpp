// SHA-256 over a message's author fields and body, taken in pieces, and over
// that and the tokens learned from it.
#include "message/message_digest.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/ascii_case.h"

namespace rurizuvod {
namespace {

// The fields an author (or the author's program) writes; servers on the way
// leave them alone.
constexpr std::array<std::string_view, 7> kAuthorFields = {"from", "to",         "cc",          "subject",
                                                           "date", "message-id", "content-type"};

// Longer than every author field's name.
constexpr std::size_t kNameRoom = 32;
// Blanks held back at the body's end before the run goes on into the hash.
constexpr std::size_t kHeldBlanks = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAuthorField(std::string_view name) {
  for (std::string_view field : kAuthorFields) {
    if (EqualNoCase(name, field)) return true;
  }
  return false;
}

std::string DigestOf(sha256_ctx* hash) {
  std::string digest(SHA256_DIGEST_SIZE, '\0');
  sha256_digest(hash, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
  return digest;
}

}  // namespace

MessageDigester::MessageDigester() {
  sha256_init(&hash_);
  name_.reserve(kNameRoom);
}

void MessageDigester::Flush() {
  sha256_update(&hash_, buffered_, reinterpret_cast<const uint8_t*>(buffer_));
  buffered_ = 0;
}

void MessageDigester::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    if (place_ == Place::kBody && !carriageReturn_) {
      // The body up to its next CR goes in whole: only its ends need care.
      const std::size_t span = std::min(bytes.find('\r'), bytes.size());
      BodySpan(bytes.substr(0, span));
      bytes.remove_prefix(span);
      if (bytes.empty()) break;
    }
    const char c = bytes.front();
    bytes.remove_prefix(1);
    // CR LF counts as LF; any other CR is a byte of its line.
    if (carriageReturn_) {
      carriageReturn_ = false;
      if (c == '\n') {
        if (place_ == Place::kBody) {
          BodyByte('\n');
        } else {
          LineEnd();
        }
        continue;
      }
      if (place_ == Place::kBody) {
        BodyByte('\r');
      } else {
        HeaderByte('\r');
      }
    }
    if (c == '\r') {
      carriageReturn_ = true;
    } else if (place_ == Place::kBody) {
      BodyByte(c);
    } else if (c == '\n') {
      LineEnd();
    } else {
      HeaderByte(c);
    }
  }
}

// A byte of a header line other than its end.
void MessageDigester::HeaderByte(char c) {
  if (place_ == Place::kLineStart) {
    place_ = Place::kInLine;
    if ((c == ' ' || c == '\t') && fieldOpen_) {
      FieldByte(' ');  // the fold joins the lines with a blank
    } else {
      EndField();
      fieldOpen_ = true;
      inValue_ = false;
      hashedField_ = false;
      name_.clear();
      nameOverflow_ = false;
    }
  }
  FieldByte(c);
}

void MessageDigester::LineEnd() {
  if (place_ == Place::kInLine) {
    place_ = Place::kLineStart;
    return;
  }
  // An empty line: the header ends, the body follows.
  EndField();
  Emit('\n');
  place_ = Place::kBody;
}

// A field's name in lower case, ':', its value with blanks made single, LF.
void MessageDigester::FieldByte(char c) {
  if (!inValue_) {
    if (c != ':') {
      if (name_.size() < kNameRoom) {
        name_.push_back(c);
      } else if (!IsBlank(c)) {
        nameOverflow_ = true;
      }
      return;
    }
    inValue_ = true;
    std::string_view name = name_;
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    hashedField_ = !nameOverflow_ && IsAuthorField(name);
    if (!hashedField_) return;
    for (char n : name) Emit(FoldAscii(n));
    Emit(':');
    lastHashed_ = ':';
    pendingBlank_ = false;
    return;
  }
  if (!hashedField_) return;
  if (IsBlank(c)) {
    pendingBlank_ = true;
    return;
  }
  if (pendingBlank_ && lastHashed_ != ':') Emit(' ');
  pendingBlank_ = false;
  Emit(c);
  lastHashed_ = c;
}

void MessageDigester::EndField() {
  if (fieldOpen_ && hashedField_) Emit('\n');
  fieldOpen_ = false;
  hashedField_ = false;
}

// Something other than a blank follows the blanks at the body's end: they
// are part of the body.
void MessageDigester::EndBlanks() {
  if (inBlanks_) {
    inBlanks_ = false;
    return;
  }
  for (char blank : heldBlanks_) Emit(blank);
  heldBlanks_.clear();
}

// Body bytes without a CR.
void MessageDigester::BodySpan(std::string_view span) {
  std::size_t end = span.size();
  while (end > 0 && IsBlank(span[end - 1])) --end;
  if (end > 0) {
    EndBlanks();
    const std::string_view rest = span.substr(0, end);
    if (rest.size() > sizeof buffer_ - buffered_) Flush();
    if (rest.size() >= sizeof buffer_) {
      sha256_update(&hash_, rest.size(), reinterpret_cast<const uint8_t*>(rest.data()));
    } else {
      std::memcpy(buffer_ + buffered_, rest.data(), rest.size());
      buffered_ += rest.size();
    }
  }
  for (char blank : span.substr(end)) BodyByte(blank);
}

// A byte of the body, line ends already made LF.
void MessageDigester::BodyByte(char c) {
  if (!IsBlank(c)) {
    EndBlanks();
    Emit(c);
    return;
  }
  if (inBlanks_) {
    Emit(c);
  } else if (heldBlanks_.size() < kHeldBlanks) {
    heldBlanks_.push_back(c);
  } else {
    Flush();
    beforeBlanks_ = hash_;
    inBlanks_ = true;
    for (char blank : heldBlanks_) Emit(blank);
    heldBlanks_.clear();
    Emit(c);
  }
}

std::string MessageDigester::Finish() {
  // A CR left at the very end is dropped as a line's last CR is.
  carriageReturn_ = false;
  if (place_ != Place::kBody) {
    EndField();
    Emit('\n');
  }
  if (inBlanks_) return DigestOf(&beforeBlanks_);
  Flush();
  return DigestOf(&hash_);
}

std::string MessageDigest(std::string_view message) {
  MessageDigester digester;
  digester.Add(message);
  return digester.Finish();
}

std::string LearnedMessageDigest(std::string_view messageDigest, const TokenList& tokens) {
  sha256_ctx hash;
  sha256_init(&hash);
  const auto add = [&hash](const void* bytes, std::size_t size) {
    sha256_update(&hash, size, static_cast<const uint8_t*>(bytes));
  };
  // The tag keeps it apart from every MessageDigest ever recorded.
  constexpr std::string_view kTag = "learned message: digest and tokens\n";
  add(kTag.data(), kTag.size());
  add(messageDigest.data(), messageDigest.size());
  // Each token as its length, its bytes and its occurrences (four bytes,
  // least significant first): no two lists give the same bytes.
  for (const TokenItem& item : ListedItems(tokens)) {
    const uint8_t length = static_cast<uint8_t>(item.token ? item.token.size() : 0);
    add(&length, 1);
    if (length > 0) add(item.token.get(), length);
    const auto occurrences = static_cast<uint32_t>(Occurrences(tokens, item));
    const uint8_t count[4] = {static_cast<uint8_t>(occurrences), static_cast<uint8_t>(occurrences >> 8),
                              static_cast<uint8_t>(occurrences >> 16),
                              static_cast<uint8_t>(occurrences >> 24)};
    add(count, sizeof count);
  }
  return DigestOf(&hash);
}

std::string DigestHex(std::string_view digest) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (char c : digest) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

}  // namespace rurizuvod

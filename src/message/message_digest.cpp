// SHA-256 over a message's author fields and body.
#include "message/message_digest.h"

#include <nettle/sha2.h>

#include <array>
#include <cstdint>

#include "base/ascii_case.h"

namespace rurizuvod {
namespace {

// The fields an author (or the author's program) writes; servers on the way
// leave them alone.
constexpr std::array<std::string_view, 7> kAuthorFields = {"from", "to",         "cc",          "subject",
                                                           "date", "message-id", "content-type"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Sha256 {
 public:
  Sha256() { sha256_init(&context_); }
  void Add(std::string_view bytes) {
    sha256_update(&context_, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  }
  std::string Finish() {
    std::string digest(SHA256_DIGEST_SIZE, '\0');
    sha256_digest(&context_, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
  }

 private:
  sha256_ctx context_;
};

// One line of the message (without its LF or CR LF) and the rest after it.
std::string_view NextLine(std::string_view* rest) {
  const std::size_t feed = rest->find('\n');
  std::string_view line = feed == std::string_view::npos ? *rest : rest->substr(0, feed);
  rest->remove_prefix(feed == std::string_view::npos ? rest->size() : feed + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool IsAuthorField(std::string_view name) {
  for (std::string_view field : kAuthorFields) {
    if (EqualNoCase(name, field)) return true;
  }
  return false;
}

// A field's name in lower case, ':', its value with blanks made single, LF.
void AddField(Sha256& hash, std::string_view field) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = field.substr(0, colon);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  if (!IsAuthorField(name)) return;
  std::string text;
  for (char c : name) text.push_back(FoldAscii(c));
  text.push_back(':');
  bool blank = false;
  for (char c : field.substr(colon + 1)) {
    if (IsBlank(c)) {
      blank = true;
      continue;
    }
    if (blank && text.back() != ':') text.push_back(' ');
    blank = false;
    text.push_back(c);
  }
  text.push_back('\n');
  hash.Add(text);
}

// The header's author fields, then the empty line's LF.
void AddHeader(Sha256& hash, std::string_view header) {
  std::string_view rest = header;
  std::string field;  // the field being unfolded
  while (!rest.empty()) {
    const std::string_view line = NextLine(&rest);
    if (line.empty()) break;  // the end of the header
    if ((line.front() == ' ' || line.front() == '\t') && !field.empty()) {
      field.push_back(' ');
      field.append(line);
      continue;
    }
    AddField(hash, field);
    field.assign(line);
  }
  AddField(hash, field);
  hash.Add("\n");
}

}  // namespace

struct MessageDigester::Hash {
  Sha256 sha;
};

MessageDigester::MessageDigester() : hash_(std::make_unique<Hash>()) {}
MessageDigester::~MessageDigester() = default;

void MessageDigester::Add(std::string_view piece) {
  // The header is kept line by line up to its first empty line (CR LF or
  // LF); what follows goes to the body as it comes.
  while (!inBody_ && !piece.empty()) {
    const std::size_t feed = piece.find('\n');
    if (feed == std::string_view::npos) {
      header_.append(piece);
      return;
    }
    header_.append(piece.substr(0, feed + 1));
    piece.remove_prefix(feed + 1);
    const std::size_t length = header_.size() - 1 - lineStart_;
    if (length == 0 || (length == 1 && header_[lineStart_] == '\r')) {
      header_.resize(lineStart_);
      AddHeader(hash_->sha, header_);
      header_.clear();
      header_.shrink_to_fit();
      inBody_ = true;
    } else {
      lineStart_ = header_.size();
    }
  }
  if (inBody_) AddBody(piece);
}

void MessageDigester::FlushBlanks() {
  if (blanks_.empty()) return;
  std::string held;
  for (std::size_t i = 0; i < blanks_.size(); ++i) {
    if (blanks_[i] == '\r' && i + 1 < blanks_.size() && blanks_[i + 1] == '\n') continue;
    held.push_back(blanks_[i]);
  }
  hash_->sha.Add(held);
  blanks_.clear();
}

// The body with LF line ends (a CR right before an LF left out), without
// its trailing blanks and blank lines: blanks wait until something that is
// no blank follows them.
void MessageDigester::AddBody(std::string_view piece) {
  std::size_t start = 0;  // the run of other bytes not hashed yet
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (!IsBlank(piece[i])) continue;
    if (i > start) {
      FlushBlanks();
      hash_->sha.Add(piece.substr(start, i - start));
    }
    blanks_.push_back(piece[i]);
    start = i + 1;
  }
  if (start < piece.size()) {
    FlushBlanks();
    hash_->sha.Add(piece.substr(start));
  }
}

std::string MessageDigester::Finish() {
  if (!inBody_) {
    // No empty line: all of it is header, and the body is empty.
    AddHeader(hash_->sha, header_);
    header_.clear();
  }
  return hash_->sha.Finish();
}

std::string MessageDigest(std::string_view message) {
  MessageDigester digester;
  digester.Add(message);
  return digester.Finish();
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

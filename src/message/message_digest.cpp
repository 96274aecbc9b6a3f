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

}  // namespace

std::string MessageDigest(std::string_view message) {
  Sha256 hash;
  std::string_view rest = message;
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
  // The body with LF line ends, its trailing blank lines and blanks left out.
  std::string body;
  body.reserve(rest.size());
  while (!rest.empty()) {
    body.append(NextLine(&rest));
    body.push_back('\n');
  }
  while (!body.empty() && IsBlank(body.back())) body.pop_back();
  hash.Add(body);
  return hash.Finish();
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

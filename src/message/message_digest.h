// The digests that name a learned message in a store's record of learned
// messages.
//
// Contract: MessageDigest gives the 32 bytes of SHA-256 over the message's
// body and the header fields its author wrote, so that copies of one
// message that servers handled differently on the way count as one:
// - the body is every byte after the first empty line, with CR LF taken as
//   LF and the blank lines and blanks at its end left out;
// - the header fields are From, To, Cc, Subject, Date, Message-ID and
//   Content-Type, in the order the message gives them, each as its name in
//   lower case and its value unfolded with every run of blanks made one
//   space, without blanks at either end.
// Trace and filter fields (Received, Return-Path, Delivered-To, X-...
// including X-QV-Bayesian) do not count: a message relayed again, tagged by
// another filter or scored again has the same digest. Reads nothing but the
// bytes.
//
// A tokenizer may read more than that digest covers (the full-text one reads
// Return-Path and X-Mailer, header tokens read every header line), so the
// record names a message by LearnedMessageDigest: SHA-256 over a tag, the
// message digest and every token of the message's list with its
// occurrences, in the list's order. Two messages share it only when they
// are one message by the digest above and training cut the very same
// tokens from both, so taking one back undoes exactly what learning the
// other did, under every tokenizer and setting. (Records made before it
// named messages by MessageDigest alone; the learner still finds those.)
//
// MessageDigester gives MessageDigest from the message in pieces of any
// size, holding a few bytes of it at a time, so a message of any size is
// digested in the same small memory.
#pragma once

#include <nettle/sha2.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "dictionary/token_list.h"

namespace rurizuvod {

inline constexpr std::size_t kMessageDigestSize = 32;

class MessageDigester {
 public:
  MessageDigester();
  // The next bytes of the message.
  void Add(std::string_view bytes);
  // The digest of everything added; the digester is spent.
  std::string Finish();

 private:
  void HeaderByte(char c);
  void LineEnd();
  void FieldByte(char c);
  void EndField();
  void BodySpan(std::string_view span);
  void EndBlanks();
  void BodyByte(char c);
  void Emit(char c) {
    if (buffered_ == sizeof buffer_) Flush();
    buffer_[buffered_++] = c;
  }
  void Flush();

  sha256_ctx hash_;
  // Bytes on their way into the hash, taken in blocks.
  char buffer_[8192];
  std::size_t buffered_ = 0;
  enum class Place { kLineStart, kInLine, kBody };
  Place place_ = Place::kLineStart;
  bool carriageReturn_ = false;  // a CR held back: it goes with the LF that may follow
  // The header field being read: whether one has begun (a line starting
  // with a blank continues it), whether its colon was seen, and whether it
  // is an author field, hashed as it comes.
  bool fieldOpen_ = false;
  bool inValue_ = false;
  bool hashedField_ = false;
  bool pendingBlank_ = false;  // blanks seen in the value since its last other byte
  char lastHashed_ = '\0';     // the field's last byte hashed (':' after the name)
  // The name so far: its first bytes, and whether anything but blanks came
  // after them (no author field's name is that long).
  std::string name_;
  bool nameOverflow_ = false;
  // Blanks at the body's current end are held back, since the body ends
  // without them unless something else follows. A long run goes on into the
  // hash, with the hash as it stood before the run kept to finish from.
  std::string heldBlanks_;
  bool inBlanks_ = false;
  sha256_ctx beforeBlanks_;
};

std::string MessageDigest(std::string_view message);

// The learned message's digest from its MessageDigest and its token list.
std::string LearnedMessageDigest(std::string_view messageDigest, const TokenList& tokens);

// The digest in lower-case hexadecimal, for reports.
std::string DigestHex(std::string_view digest);

}  // namespace rurizuvod

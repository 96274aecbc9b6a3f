// The digest that names a learned message in a store's record of learned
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
// another filter or scored again has the same digest. Two messages with the
// same author fields and body are one message. Reads nothing but the bytes.
//
// MessageDigester gives the same digest from the message in pieces of any
// size, holding a few bytes of it at a time, so a message of any size is
// digested in the same small memory.
#pragma once

#include <nettle/sha2.h>

#include <cstddef>
#include <string>
#include <string_view>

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

// The digest in lower-case hexadecimal, for reports.
std::string DigestHex(std::string_view digest);

}  // namespace rurizuvod

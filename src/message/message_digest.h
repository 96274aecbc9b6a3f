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
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace rurizuvod {

inline constexpr std::size_t kMessageDigestSize = 32;

std::string MessageDigest(std::string_view message);

// The same digest over a message handed in pieces of any size, for a
// message too large to hold twice: only its header is kept (the body is
// hashed as it comes, its blanks held back until something follows them).
class MessageDigester {
 public:
  MessageDigester();
  ~MessageDigester();
  MessageDigester(const MessageDigester&) = delete;
  MessageDigester& operator=(const MessageDigester&) = delete;

  void Add(std::string_view piece);
  // The digest of everything added; the digester is spent.
  std::string Finish();

 private:
  void AddBody(std::string_view piece);
  void FlushBlanks();
  struct Hash;
  std::unique_ptr<Hash> hash_;
  std::string header_;         // until the empty line that ends it
  std::size_t lineStart_ = 0;  // in header_: the line not yet seen whole
  bool inBody_ = false;
  std::string blanks_;  // body blanks not hashed yet
};

// The digest in lower-case hexadecimal, for reports.
std::string DigestHex(std::string_view digest);

}  // namespace rurizuvod

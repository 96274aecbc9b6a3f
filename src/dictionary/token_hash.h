// The keyed hash of token texts that both a message's token list and the
// dictionary's index place texts by, worked out once per occurrence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rurizuvod {

// The key of the hash: 128 bits drawn from the operating system once per
// process (see platform/process/random_seed.h), so that nobody outside the process
// can tell which texts share a slot.
struct IndexHashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// A fresh key from the operating system.
IndexHashKey DrawIndexHashKey();

// The process's key, drawn on first use and kept: every list and index of
// the process hashes with it.
inline const IndexHashKey& ProcessIndexHashKey() {
  static const IndexHashKey key = DrawIndexHashKey();
  return key;
}

namespace token_hash_detail {

inline uint64_t Load64(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

inline uint64_t Load32(const char* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}

// The 128-bit product of a and b, its halves folded together.
inline uint64_t FoldedProduct(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

}  // namespace token_hash_detail

// `length` bytes of text hashed under `key` by wide multiplications in
// which key words enter every step: a text of up to 16 bytes (every token a
// tokenizer cuts is shorter than 32) costs two multiplications and no loop,
// and which texts share a hash depends on the key, so they cannot be chosen
// without it. Texts up to 16 bytes are read as two overlapping pairs of
// words that cover every byte; longer ones 16 bytes a step, the last 16
// bytes ending the text.
inline uint64_t KeyedTextHash(const IndexHashKey& key, const char* text, std::size_t length) {
  using token_hash_detail::FoldedProduct;
  using token_hash_detail::Load32;
  using token_hash_detail::Load64;
  uint64_t seed = key.k0;
  uint64_t a = 0;
  uint64_t b = 0;
  if (length <= 16) {
    if (length >= 4) {
      const std::size_t step = (length >> 3) << 2;  // 0 below 8 bytes, 4 from 8 on
      a = (Load32(text) << 32) | Load32(text + step);
      b = (Load32(text + length - 4) << 32) | Load32(text + length - 4 - step);
    } else if (length > 0) {
      const auto byte = [text](std::size_t at) { return uint64_t{static_cast<unsigned char>(text[at])}; };
      a = (byte(0) << 16) | (byte(length >> 1) << 8) | byte(length - 1);
    }
  } else {
    std::size_t at = 0;
    for (; length - at > 16; at += 16) {
      seed = FoldedProduct(Load64(text + at) ^ key.k1, Load64(text + at + 8) ^ seed);
    }
    a = Load64(text + length - 16);
    b = Load64(text + length - 8);
  }
  const unsigned __int128 product = static_cast<unsigned __int128>(a ^ key.k1) * (b ^ seed);
  return FoldedProduct(static_cast<uint64_t>(product) ^ key.k0 ^ length,
                       static_cast<uint64_t>(product >> 64) ^ key.k1);
}

// The hash that places `length` bytes of text: KeyedTextHash under the
// process's key, folded to 32 bits. It decides only where a text sits,
// never an order, so nothing printed or saved depends on it. A list item
// keeps its text's hash, so the index reuses it instead of hashing again.
inline uint32_t IndexHash(const char* text, std::size_t length) {
  const uint64_t hash = KeyedTextHash(ProcessIndexHashKey(), text, length);
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

}  // namespace rurizuvod

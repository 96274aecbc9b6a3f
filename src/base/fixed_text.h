// A fixed-size, NUL-terminated text buffer whose writes can never pass its end.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace rurizuvod {

// Copies at most size-1 bytes of `text` into `out` and terminates it.
// Returns false when the text had to be cut (or size is 0).
inline bool CopyBounded(char* out, std::size_t size, std::string_view text) {
  if (size == 0) return false;
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n != 0) std::memmove(out, text.data(), n);
  out[n] = '\0';
  return n == text.size();
}

// Formats into `out` like snprintf; returns false when the result was cut.
bool FormatBoundedV(char* out, std::size_t size, const char* format, va_list args);
bool FormatBounded(char* out, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

template <std::size_t N>
class FixedText {
  static_assert(N > 0);

 public:
  FixedText() { data_[0] = '\0'; }
  explicit FixedText(std::string_view text) { Assign(text); }

  // Assign and Append return false when the text did not fit and was cut.
  bool Assign(std::string_view text) {
    bool whole = CopyBounded(data_, N, text);
    length_ = std::strlen(data_);
    return whole;
  }
  bool Append(std::string_view text) {
    bool whole = CopyBounded(data_ + length_, N - length_, text);
    length_ += std::strlen(data_ + length_);
    return whole;
  }
  bool Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    bool whole = FormatBoundedV(data_, N, format, args);
    va_end(args);
    length_ = std::strlen(data_);
    return whole;
  }
  void Clear() {
    data_[0] = '\0';
    length_ = 0;
  }
  // After writing through data(), recount the length up to the first NUL.
  void Recount() {
    data_[N - 1] = '\0';
    length_ = std::strlen(data_);
  }

  const char* c_str() const { return data_; }
  char* data() { return data_; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::string_view view() const { return {data_, length_}; }
  static constexpr std::size_t capacity() { return N; }

 private:
  char data_[N];
  std::size_t length_ = 0;
};

}  // namespace rurizuvod

// Token texts in large blocks owned by one index: no allocation per text,
// and every text is released at once.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace rurizuvod {

class TokenTextArena {
 public:
  // A copy of `length` bytes of `text` with a terminator; the copy stays put
  // until Clear. Throws std::bad_alloc.
  const char* Copy(const char* text, std::size_t length);
  // Frees every block, so every copy handed out.
  void Clear();

 private:
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace rurizuvod

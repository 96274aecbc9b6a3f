// Copies token texts into the arena's blocks.
#include "dictionary/token_text_arena.h"

#include <cstring>

#include "platform/process/prefault.h"

namespace rurizuvod {

const char* TokenTextArena::Copy(const char* text, std::size_t length) {
  std::size_t need = length + 1;
  if (need > left_) {
    // A text longer than a block gets a block of its own size.
    std::size_t size = need > kBlockBytes ? need : kBlockBytes;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    next_ = blocks_.back().get();
    PrefaultForWriting(next_, size);  // every byte of the block is written in turn
    left_ = size;
  }
  char* copy = next_;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  next_ += need;
  left_ -= need;
  return copy;
}

void TokenTextArena::Clear() {
  blocks_.clear();
  next_ = nullptr;
  left_ = 0;
}

}  // namespace rurizuvod

// Owned file descriptors and whole reads and writes on them, retried across
// signals: the one descriptor type of every host program.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace rurizuvod::hostkit {

// Closes its descriptor when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up the descriptor without closing it; the caller owns it.
  [[nodiscard]] int Release() { return std::exchange(fd_, -1); }
  // Closes now and gives the close's errno (0 when it worked or nothing was
  // open): a close can report a write that was lost.
  int Close();

 private:
  int fd_ = -1;
};

// Writes all of text; gives 0 or the errno of the failed write.
int WriteAll(int fd, std::string_view text);

// Reads at most size bytes; gives the count (0 at the end) or -1 with errno set.
long ReadSome(int fd, char* buffer, std::size_t size);

}  // namespace rurizuvod::hostkit

// Room for up to N records that is left unwritten until records are made in
// it: a large working array whose unused part costs neither the stores that
// would clear it nor the page faults those stores would bring.
#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <type_traits>

namespace rurizuvod {

template <typename T, std::size_t N>
class UnwrittenRoom {
  static_assert(std::is_trivially_destructible_v<T>, "records are never destroyed one by one");

 public:
  UnwrittenRoom() {}  // user-provided: even value-initialization leaves the bytes alone
  UnwrittenRoom(const UnwrittenRoom&) = delete;
  UnwrittenRoom& operator=(const UnwrittenRoom&) = delete;

  static constexpr std::size_t size() { return N; }

  // Makes the first n records (at most N) with their defaults, in place of
  // whatever was there, and gives them.
  std::span<T> Make(std::size_t n) {
    if (n > N) n = N;
    T* first = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
      T* made = ::new (static_cast<void*>(bytes_ + i * sizeof(T))) T;
      if (i == 0) first = made;
    }
    return std::span<T>(first, n);
  }

 private:
  alignas(T) std::byte bytes_[sizeof(T) * N];
};

}  // namespace rurizuvod

// Seed bytes from getrandom, with fallbacks that never block.
#include "platform/process/random_seed.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace rurizuvod {
namespace {

// Fills all of `out` with the kernel's generator, or gives false.
bool FromKernel(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::getrandom(out + done, size - done, GRND_NONBLOCK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FromDevice(unsigned char* out, std::size_t size) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == size;
}

// Mixes what differs between runs into the bytes (a 64-bit mixer over each
// eight-byte step), as a last resort.
void FromRunFacts(unsigned char* out, std::size_t size) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  timespec ticks{};
  ::clock_gettime(CLOCK_MONOTONIC, &ticks);
  uint64_t state = static_cast<uint64_t>(now.tv_sec) * 1000000007u ^ static_cast<uint64_t>(now.tv_nsec) ^
                   static_cast<uint64_t>(ticks.tv_nsec) << 20 ^ static_cast<uint64_t>(::getpid()) << 40 ^
                   reinterpret_cast<uintptr_t>(&now) ^ reinterpret_cast<uintptr_t>(&FromRunFacts);
  for (std::size_t at = 0; at < size; at += sizeof state) {
    state += 0x9e3779b97f4a7c15ull;
    uint64_t mixed = state;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebull;
    mixed ^= mixed >> 31;
    std::memcpy(out + at, &mixed, size - at < sizeof mixed ? size - at : sizeof mixed);
  }
}

}  // namespace

void FillRandomSeed(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  if (FromKernel(bytes, size) || FromDevice(bytes, size)) return;
  FromRunFacts(bytes, size);
}

}  // namespace rurizuvod

// A password read from a file that only its readers may read.
#include "platform/files/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files/unique_fd.h"

namespace rurizuvod {
namespace {

// Files larger than this are refused outright, and the read buffer is one byte longer than it, so
// a file that grew past the limit after the fstat check fills that spare byte and is refused too.
constexpr std::size_t kLongestSecret = 4096;

bool Refuse(std::string* why, std::string text) {
  *why = std::move(text);
  return false;
}

}  // namespace

bool ReadSecretFile(const std::string& path, std::string* secret, std::string* why) {
  secret->clear();
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, which the S_ISREG check then
  // refuses.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return Refuse(why, std::string("cannot be read: ") + std::strerror(errno));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    return Refuse(why, std::string("cannot be read: ") + std::strerror(errno));
  if (!S_ISREG(status.st_mode)) return Refuse(why, "is not a regular file");
  // Only the bit for other users is checked, so a file readable by its group is accepted.
  if ((status.st_mode & S_IROTH) != 0) return Refuse(why, "is readable by every user (chmod o-r)");
  if (status.st_size > static_cast<off_t>(kLongestSecret)) return Refuse(why, "is too large for a password");
  char bytes[kLongestSecret + 1];
  std::size_t held = 0;
  for (;;) {
    const ssize_t got = ::read(fd.get(), bytes + held, sizeof bytes - held);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Refuse(why, std::string("cannot be read: ") + std::strerror(errno));
    if (got == 0) break;
    held += static_cast<std::size_t>(got);
    if (held == sizeof bytes) return Refuse(why, "is too large for a password");
  }
  std::string_view text(bytes, held);
  // The secret is everything before the first LF, or all of it when there is none, with one
  // trailing CR also dropped: "pw\r\nmore" becomes "pw".
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) return Refuse(why, "holds no password on its first line");
  secret->assign(text);
  // The copy on the stack goes with the frame; wipe it so no core holds it twice.
  explicit_bzero(bytes, sizeof bytes);
  return true;
}

}  // namespace rurizuvod

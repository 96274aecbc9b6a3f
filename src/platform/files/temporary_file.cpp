// Temporary files made with mkstemp and removed at the end of their scope.
#include "platform/files/temporary_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace rurizuvod {

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

int TemporaryFile::Create(const std::string& folder, const char* prefix, std::string_view bytes) {
  std::string pattern = folder + "/" + prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd fd(::mkstemp(name.data()));
  if (!fd.valid()) return errno;
  path_.assign(name.data());
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::unlink(path_.c_str());
      path_.clear();
      return error;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (const int error = fd.Close(); error != 0) {
    ::unlink(path_.c_str());
    path_.clear();
    return error;
  }
  return 0;
}

std::string TemporaryFolder() {
  const char* folder = ::getenv("TMPDIR");
  return folder != nullptr && folder[0] == '/' ? std::string(folder) : std::string("/tmp");
}

}  // namespace rurizuvod

// The private spool file of one message.
#include "pipe/spool_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace rurizuvod::pipe {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

// The engine takes the spool path from a tagged command text and keeps paths
// below 1024 bytes, so a folder name that is long or could close the tag is
// not used.
std::string SpoolFolder() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || folder[0] != '/') return "/tmp";
  std::string_view name(folder);
  if (name.size() > 512 || name.find('<') != std::string_view::npos) return "/tmp";
  return std::string(name);
}

}  // namespace

SpoolFile::~SpoolFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

int SpoolFile::Create() {
  std::string pattern = SpoolFolder() + "/rurizuvod-pipe.XXXXXX";
  // mkstemp makes the file with mode 0600 and O_EXCL, so nobody else can
  // have it open or have put a link in its place.
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return errno;
  file_ = Descriptor(fd);
  path_ = pattern;
  return 0;
}

int SpoolFile::Fill(int input, bool* readFailed) {
  auto block = std::make_unique<char[]>(kBlockSize);
  for (;;) {
    long got = ReadSome(input, block.get(), kBlockSize);
    if (got < 0) {
      *readFailed = true;
      return errno;
    }
    if (got == 0) return 0;
    int error = WriteAll(file_.get(), std::string_view(block.get(), static_cast<std::size_t>(got)));
    if (error != 0) {
      *readFailed = false;
      return error;
    }
  }
}

int SpoolFile::Rewind() { return ::lseek(file_.get(), 0, SEEK_SET) == 0 ? 0 : errno; }

}  // namespace rurizuvod::pipe

// Spool files of one message: exclusive creation, 0600, removal on every path.
#include "milter/spooled_message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace rurizuvod::milter {
namespace {

// Writes the whole text to a new file created exclusively with mode 0600.
bool WriteNewFile(const std::string& path, std::string_view text) {
  // O_EXCL refuses a path that already exists, and O_NOFOLLOW refuses a link as the last
  // component, so no existing file is ever written over.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as a failure; otherwise the loop could spin forever.
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  // A failed write or close removes the file, so no partial envelope is left behind.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace

bool MakeSpoolFolder(const std::string& folder) {
  // Mode 0700 applies only to a new folder; an existing folder keeps its own mode.
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  // stat follows links, so a link that points to a folder is accepted.
  if (::stat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

std::unique_ptr<SpooledMessage> SpooledMessage::Create(const std::string& spoolFolder) {
  // mkstemps makes the name unique and the file exclusive and 0600.
  std::string pattern = spoolFolder + "/msg-XXXXXX.eml";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The suffix length 4 keeps ".eml" after the six X's that mkostemps replaces, for example
  // msg-XXXXXX.eml becomes msg-a1B2c3.eml.
  const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    // close and unlink may change errno, so the caller sees fdopen's own error.
    const int saved = errno;
    ::close(fd);
    ::unlink(name.data());
    errno = saved;
    return nullptr;
  }
  return std::make_unique<SpooledMessage>(CreateTag(), std::string(name.data()), file);
}

SpooledMessage::SpooledMessage(CreateTag, std::string messagePath, std::FILE* file)
    : messagePath_(std::move(messagePath)), file_(file) {}

SpooledMessage::~SpooledMessage() {
  file_.reset();
  ::unlink(messagePath_.c_str());
  // The envelope path is set only after Finish wrote it, so this never removes a file the object
  // did not make.
  if (!envelopePath_.empty()) ::unlink(envelopePath_.c_str());
}

void SpooledMessage::Append(std::string_view bytes) {
  // After the first failed write, later appends are skipped; Finish reports the failure.
  if (writeFailed_ || !file_ || bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) writeFailed_ = true;
}

bool SpooledMessage::Finish(std::string_view envelopeText) {
  if (file_) {
    // release comes before fclose so the deleter does not close the file again. A failing fclose,
    // which may be the flush of buffered bytes, counts as a failed write.
    if (std::fclose(file_.release()) != 0) writeFailed_ = true;
  }
  if (writeFailed_) return false;
  // The envelope shares the message's unique stem: msg-XXXXXX.eml -> msg-XXXXXX.env.
  envelopePath_ = messagePath_.substr(0, messagePath_.size() - 4) + ".env";
  if (!WriteNewFile(envelopePath_, envelopeText)) {
    // Cleared because WriteNewFile already removed its own file, or never made one when the name
    // existed; the destructor must not unlink it.
    envelopePath_.clear();
    return false;
  }
  return true;
}

}  // namespace rurizuvod::milter

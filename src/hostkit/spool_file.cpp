// The private spool file of one message.
#include "hostkit/spool_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rurizuvod::hostkit {
namespace {

// Signals that end a process by default and are sent to stop one.
constexpr int kStoppingSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT};

// Keeps the calling thread from being stopped by those signals for its life:
// a single-threaded program cannot end between making a name and removing it.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kStoppingSignals) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A file system without O_TMPFILE answers with one of these.
bool LacksUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// In-memory files handed from one message to the next: making and dropping
// two memory files per message cost a busy milter more than scoring it. A
// file waits here emptied, its path known to reach it.
class MemoryFileShelf {
 public:
  static constexpr std::size_t kMostWaiting = 32;

  MemoryFileShelf() { waiting_.reserve(kMostWaiting); }  // putting back never allocates

  // A waiting file, or none.
  Descriptor Take() {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (waiting_.empty()) return Descriptor();
    Descriptor file = std::move(waiting_.back());
    waiting_.pop_back();
    return file;
  }

  // Empties the file and keeps it; closes it when it cannot be emptied or
  // enough wait already.
  void Put(Descriptor file) {
    if (::ftruncate(file.get(), 0) != 0 || ::lseek(file.get(), 0, SEEK_SET) != 0) return;
    const std::lock_guard<std::mutex> hold(mutex_);
    if (waiting_.size() < kMostWaiting) waiting_.push_back(std::move(file));
  }

 private:
  std::mutex mutex_;
  std::vector<Descriptor> waiting_;
};

MemoryFileShelf& Shelf() {
  static MemoryFileShelf shelf;
  return shelf;
}

}  // namespace

SpoolFile::~SpoolFile() {
  if (named_) ::unlink(path_.c_str());
  if (inMemory_ && file_.valid()) Shelf().Put(std::move(file_));
}

int SpoolFile::Create(std::string_view folder, std::string_view stem, std::string_view suffix,
                      SpoolNaming naming) {
  std::string name(folder);
  if (naming == SpoolNaming::kInMemory) {
    if (TakeInMemory()) {
      inMemory_ = true;
      folder_ = std::move(name);
      stem_ = stem;
      suffix_ = suffix;
      return 0;
    }
    naming = SpoolNaming::kUnnamed;
  }
  if (naming == SpoolNaming::kUnnamed) {
    const int fd = ::open(name.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && !LacksUnnamedFiles(errno)) return errno;
    if (fd >= 0) return TakeUnnamed(fd) ? 0 : Create(folder, stem, suffix, SpoolNaming::kNamed);
  }
  name.append("/").append(stem).append("XXXXXX").append(suffix);
  const StopSignalsHeld held;
  // mkostemps makes the name unique and the file exclusive and 0600, so
  // nobody else can have it open or have put a link in its place.
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return errno;
  if (naming == SpoolNaming::kUnnamed) {
    ::unlink(name.c_str());
    if (TakeUnnamed(fd)) return 0;
    return Create(folder, stem, suffix, SpoolNaming::kNamed);
  }
  file_ = Descriptor(fd);
  path_ = std::move(name);
  named_ = true;
  return 0;
}

bool SpoolFile::TakeInMemory() {
  // A shelved file's path reached it when it was made.
  if (Descriptor shelved = Shelf().Take(); shelved.valid()) {
    path_ = "/proc/self/fd/" + std::to_string(shelved.get());
    file_ = std::move(shelved);
    return true;
  }
  const int fd = ::memfd_create("rurizuvod-spool", MFD_CLOEXEC);
  return fd >= 0 && TakeUnnamed(fd);
}

bool SpoolFile::TakeUnnamed(int fd) {
  file_ = Descriptor(fd);
  path_ = "/proc/self/fd/" + std::to_string(fd);
  // Without /proc the path reaches nothing: the caller makes a named file.
  if (::access(path_.c_str(), R_OK) == 0) return true;
  file_ = Descriptor();
  path_.clear();
  return false;
}

int SpoolFile::MoveToFolder() {
  SpoolFile moved;
  if (const int error = moved.Create(folder_, stem_, suffix_, SpoolNaming::kUnnamed); error != 0)
    return error;
  off_t from = 0;
  while (static_cast<std::uint64_t>(from) < written_) {
    const ssize_t sent =
        ::sendfile(moved.fd(), file_.get(), &from, written_ - static_cast<std::uint64_t>(from));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return sent < 0 ? errno : EIO;
  }
  file_ = std::move(moved.file_);
  path_ = std::move(moved.path_);
  named_ = moved.named_;
  moved.named_ = false;  // the name, if any, is this object's now
  inMemory_ = false;
  return 0;
}

int SpoolFile::WriteOut(std::string_view bytes) {
  if (inMemory_ && written_ + bytes.size() > kMemoryBound) {
    if (const int error = MoveToFolder(); error != 0) return error;
  }
  const int error = WriteAll(file_.get(), bytes);
  if (error == 0) written_ += bytes.size();
  return error;
}

char* SpoolFile::Buffer() {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  return buffer_.get();
}

int SpoolFile::Flush() {
  if (writeError_ == 0 && buffered_ > 0) writeError_ = WriteOut(std::string_view(buffer_.get(), buffered_));
  buffered_ = 0;
  return writeError_;
}

int SpoolFile::Append(std::string_view bytes) {
  if (writeError_ != 0) return writeError_;
  if (buffered_ + bytes.size() > kBufferSize && Flush() != 0) return writeError_;
  // What would fill the buffer on its own goes out at once.
  if (bytes.size() >= kBufferSize) return writeError_ = WriteOut(bytes);
  if (!bytes.empty()) std::memcpy(Buffer() + buffered_, bytes.data(), bytes.size());
  buffered_ += bytes.size();
  return 0;
}

int SpoolFile::Fill(int input) {
  if (writeError_ != 0) return writeError_;
  char* buffer = Buffer();
  for (;;) {
    if (buffered_ == kBufferSize && Flush() != 0) return writeError_;
    const long got = ReadSome(input, buffer + buffered_, kBufferSize - buffered_);
    if (got < 0) return errno;
    if (got == 0) return Flush();
    buffered_ += static_cast<std::size_t>(got);
  }
}

int SpoolFile::Close() {
  const int flushed = Flush();
  const int closed = file_.Close();
  return flushed != 0 ? flushed : closed;
}

int SpoolFile::Complete() { return named_ ? Close() : Flush(); }

int SpoolFile::Rewind() {
  if (Flush() != 0) return writeError_;
  return ::lseek(file_.get(), 0, SEEK_SET) == 0 ? 0 : errno;
}

int MakeSpoolFolder(const std::string& folder) { return OpenSpoolFolder(folder, false).error; }

OpenedFolder OpenSpoolFolder(const std::string& folder, bool refuseLink) {
  OpenedFolder opened;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    opened.error = errno;
    return opened;
  }
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (refuseLink ? O_NOFOLLOW : 0);
  opened.fd = Descriptor(::open(folder.c_str(), flags));
  if (!opened.fd.valid()) {
    opened.error = errno;
    // With O_DIRECTORY a link refused by O_NOFOLLOW reads as ENOTDIR too.
    struct stat link {};
    if (refuseLink && ::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) opened.error = ELOOP;
    return opened;
  }
  struct stat info {};
  if (::fstat(opened.fd.get(), &info) != 0) {
    opened.error = errno;
  } else if (!S_ISDIR(info.st_mode)) {
    opened.error = ENOTDIR;
  }
  if (opened.error != 0) opened.fd = Descriptor();
  return opened;
}

SpoolNaming SpoolNamingThatWorks(std::string_view folder, SpoolNaming naming) {
  SpoolFile probe;
  if (probe.Create(folder, "probe-", {}, naming) != 0) return SpoolNaming::kNamed;
  if (probe.named()) return SpoolNaming::kNamed;
  return probe.inMemory() ? SpoolNaming::kInMemory : SpoolNaming::kUnnamed;
}

}  // namespace rurizuvod::hostkit

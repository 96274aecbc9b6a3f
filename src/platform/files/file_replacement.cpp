// The one way files are replaced: exclusive temporary file, write all, fsync,
// rename, fsync the folder.
#include "platform/files/file_replacement.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/env.h"

namespace rurizuvod {
namespace {

constexpr std::size_t kFlushSize = 64 * 1024;
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;

// Six characters for a temporary name, from the kernel's random source (no
// state of our own, safe from any thread).
std::string RandomSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a name clash is retried; weak names are still unique by O_EXCL
    got += static_cast<std::size_t>(n);
  }
  std::string suffix;
  for (unsigned char byte : bytes) suffix.push_back(kLetters[byte % (sizeof kLetters - 1)]);
  return suffix;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int ResolvedPath::Resolve(const char* path) {
  Env& env = CurrentEnv();
  std::string current(path);
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info;
    if (env.LinkStatus(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      path_ = std::move(current);
      return 0;
    }
    std::string next;
    if (int error = env.ReadLink(current.c_str(), &next)) return error;
    if (next.empty()) return ENOENT;
    if (next[0] != '/') {
      std::size_t slash = current.rfind('/');
      if (slash != std::string::npos) next = current.substr(0, slash + 1) + next;
    }
    current = std::move(next);
  }
  return ELOOP;
}

FileReplacement::~FileReplacement() { Abandon(); }

int FileReplacement::Begin(const char* targetPath, const ReplacementOptions& options) {
  Abandon();
  ResolvedPath target;
  error_ = targetPath == nullptr || *targetPath == '\0' ? ENOENT : target.Resolve(targetPath);
  if (error_ != 0) return error_;
  return Begin(target, options);
}

int FileReplacement::Begin(const ResolvedPath& target, const ReplacementOptions& options) {
  Abandon();
  error_ = 0;
  finished_ = false;
  mode_ = options.mode;
  targetPath_ = target.str();
  if (targetPath_.empty()) return error_ = ENOENT;
  const std::string defaultPrefix = targetPath_ + ".tmp";
  if (int error = CreateTemporary(options.temporaryPrefix != nullptr ? options.temporaryPrefix
                                                                     : defaultPrefix.c_str())) {
    return error_ = error;
  }
  if (int error = TakeTargetAttributes()) return Fail(error);
  pending_.reserve(kFlushSize);
  return 0;
}

int FileReplacement::CreateTemporary(const char* prefix) {
  Env& env = CurrentEnv();
  int fd = -1;
  std::string name;
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    name = prefix + RandomSuffix();
    error = env.CreateExclusive(name.c_str(), &fd);
  }
  if (error != 0) return error;
  temporaryPath_ = std::move(name);
  fd_.reset(fd);
  return 0;
}

int FileReplacement::TakeTargetAttributes() {
  Env& env = CurrentEnv();
  struct stat target;
  // No target (or none we can see): the file keeps what the umask gave it.
  if (env.Stat(targetPath_.c_str(), &target) != 0) return 0;
  // Only root may give a file away, and only a file owned otherwise needs
  // it. The owner goes first: changing it may clear set-id bits the mode
  // then restores.
  struct stat created;
  if (::geteuid() == 0 && env.FileStatus(fd_.get(), &created) == 0 &&
      (created.st_uid != target.st_uid || created.st_gid != target.st_gid)) {
    if (int error = env.ChangeOwner(fd_.get(), target.st_uid, target.st_gid)) return error;
  }
  return env.ChangeMode(fd_.get(), target.st_mode & 07777);
}

int FileReplacement::Write(std::string_view bytes) {
  if (!fd_.valid()) return error_ != 0 ? error_ : EBADF;
  if (error_ != 0) return error_;
  if (mode_ == FileMode::kBinary) return Buffer(bytes);
  // Text mode: each LF goes out as CR LF.
  std::size_t start = 0;
  for (std::size_t feed = bytes.find('\n'); feed != std::string_view::npos; feed = bytes.find('\n', start)) {
    if (Buffer(bytes.substr(start, feed - start)) != 0 || Buffer("\r\n") != 0) return error_;
    start = feed + 1;
  }
  return Buffer(bytes.substr(start));
}

int FileReplacement::Buffer(std::string_view bytes) {
  // The buffer never grows past its first reservation: it is written out
  // before bytes that would not fit, and bytes larger than it go straight out.
  if (pending_.size() + bytes.size() > pending_.capacity() && !pending_.empty()) {
    if (int error = Flush()) return error;
  }
  if (bytes.size() > pending_.capacity()) return WriteOut(bytes.data(), bytes.size());
  pending_.append(bytes);
  if (pending_.size() >= kFlushSize) return Flush();
  return 0;
}

int FileReplacement::Flush() {
  WriteOut(pending_.data(), pending_.size());
  pending_.clear();
  return error_;
}

int FileReplacement::WriteOut(const char* data, std::size_t size) {
  if (error_ == 0) error_ = CurrentEnv().WriteAll(fd_.get(), std::string_view(data, size));
  return error_;
}

int FileReplacement::Finish() {
  if (finished_) return 0;
  if (!fd_.valid()) return error_ != 0 ? error_ : EBADF;
  if (Flush() != 0) return Fail(error_);
  if (int error = CurrentEnv().Sync(fd_.get())) return Fail(error);
  if (int error = fd_.Close()) return Fail(error);
  finished_ = true;
  return 0;
}

int FileReplacement::Commit() {
  if (int error = Finish()) return error;
  Env& env = CurrentEnv();
  if (int error = env.Rename(temporaryPath_.c_str(), targetPath_.c_str())) return Fail(error);
  temporaryPath_.clear();
  finished_ = false;
  return env.SyncFolder(FolderOf(targetPath_).c_str());
}

int FileReplacement::Fail(int error) {
  Abandon();
  error_ = error;
  return error;
}

void FileReplacement::Abandon() {
  fd_.reset();
  if (!temporaryPath_.empty()) CurrentEnv().Unlink(temporaryPath_.c_str());
  temporaryPath_.clear();
  finished_ = false;
  pending_.clear();
}

int CreateNewFile(const char* path, std::string_view bytes) {
  Env& env = CurrentEnv();
  int opened = -1;
  if (int error = env.CreateExclusive(path, &opened)) return error;
  UniqueFd fd(opened);
  int error = env.WriteAll(fd.get(), bytes);
  if (int closeError = fd.Close(); closeError != 0 && error == 0) error = closeError;
  if (error != 0) env.Unlink(path);
  return error;
}

bool MayWriteFile(const char* path) { return CurrentEnv().CheckWritable(path) == 0; }

}  // namespace rurizuvod

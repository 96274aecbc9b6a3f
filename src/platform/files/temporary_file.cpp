// Temporary files made from a mkstemp pattern through the file environment
// and removed at the end of their scope.
#include "platform/files/temporary_file.h"

#include <stdlib.h>

#include <cerrno>

#include "platform/files/env.h"

namespace rurizuvod {

// A failed Create or a Drop clears path_ after removing the file, so nothing is removed twice.
TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) CurrentEnv().Unlink(path_.c_str());
}

int TemporaryFile::Create(const std::string& folder, const char* prefix, std::string_view bytes) {
  Env& env = CurrentEnv();
  // The six X's are the mkstemp pattern that CreateTemporary fills in; folder "/tmp" and prefix
  // "job" make "/tmp/jobXXXXXX".
  std::string name = folder + "/" + prefix + "XXXXXX";
  int opened = -1;
  if (int error = env.CreateTemporary(&name, &opened)) return error;
  UniqueFd fd(opened);
  path_ = std::move(name);
  int error = env.WriteAll(fd.get(), bytes);
  // The close error is kept only when the write succeeded, so the first failure is the one
  // returned.
  if (int closeError = fd.Close(); error == 0) error = closeError;
  if (error != 0) {
    env.Unlink(path_.c_str());
    path_.clear();
  }
  return error;
}

// Unlike Create, the descriptor stays in open_ for Append and Finish.
int TemporaryFile::Open(const std::string& folder, const char* prefix) {
  std::string name = folder + "/" + prefix + "XXXXXX";
  int opened = -1;
  if (int error = CurrentEnv().CreateTemporary(&name, &opened)) return error;
  open_.reset(opened);
  path_ = std::move(name);
  return 0;
}

int TemporaryFile::Append(std::string_view bytes) {
  if (!open_.valid()) return EBADF;
  const int error = CurrentEnv().WriteAll(open_.get(), bytes);
  return error == 0 ? 0 : Drop(error);
}

int TemporaryFile::Finish() {
  if (!open_.valid()) return EBADF;
  const int error = open_.Close();
  return error == 0 ? 0 : Drop(error);
}

int TemporaryFile::Drop(int error) {
  open_.reset();
  CurrentEnv().Unlink(path_.c_str());
  path_.clear();
  return error;
}

std::string TemporaryFolder() {
  const char* folder = ::getenv("TMPDIR");
  // A relative or empty TMPDIR such as "tmp" is ignored in favour of /tmp.
  return folder != nullptr && folder[0] == '/' ? std::string(folder) : std::string("/tmp");
}

}  // namespace rurizuvod

// Temporary files made from a mkstemp pattern through the file environment
// and removed at the end of their scope.
#include "platform/files/temporary_file.h"

#include <stdlib.h>

#include <cerrno>

#include "platform/files/env.h"

namespace rurizuvod {

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) CurrentEnv().Unlink(path_.c_str());
}

int TemporaryFile::Create(const std::string& folder, const char* prefix, std::string_view bytes) {
  if (int error = Open(folder, prefix)) return error;
  if (int error = Append(bytes)) return error;
  return Finish();
}

int TemporaryFile::Open(const std::string& folder, const char* prefix) {
  std::string name = folder + "/" + prefix + "XXXXXX";
  int opened = -1;
  if (int error = CurrentEnv().CreateTemporary(&name, &opened)) return error;
  fd_.reset(opened);
  path_ = std::move(name);
  return 0;
}

int TemporaryFile::Append(std::string_view bytes) {
  if (!fd_.valid()) return EBADF;
  if (int error = CurrentEnv().WriteAll(fd_.get(), bytes)) return Fail(error);
  return 0;
}

int TemporaryFile::Finish() {
  if (!fd_.valid()) return EBADF;
  if (int error = fd_.Close()) return Fail(error);
  return 0;
}

int TemporaryFile::Fail(int error) {
  fd_.reset();
  if (!path_.empty()) CurrentEnv().Unlink(path_.c_str());
  path_.clear();
  return error;
}

std::string TemporaryFolder() {
  const char* folder = ::getenv("TMPDIR");
  return folder != nullptr && folder[0] == '/' ? std::string(folder) : std::string("/tmp");
}

}  // namespace rurizuvod

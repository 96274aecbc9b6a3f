// A spooled message and its envelope file.
#include "hostkit/spooled_message.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "hostkit/descriptor.h"

namespace rurizuvod::hostkit {
namespace {

constexpr std::string_view kStem = "msg-";
constexpr std::string_view kMessageSuffix = ".eml";
constexpr std::string_view kEnvelopeSuffix = ".env";
constexpr std::size_t kUniquePart = 6;  // what mkostemps puts for XXXXXX

// Writes the whole text to a new file created exclusively with mode 0600;
// a file that could not be written whole is removed. Gives 0 or the errno.
int WriteNewFile(const std::string& path, std::string_view text) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return errno;
  int error = WriteAll(file.get(), text);
  const int closed = file.Close();
  if (error == 0) error = closed;
  if (error != 0) ::unlink(path.c_str());
  return error;
}

constexpr bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// "msg-XXXXXX.eml" or "msg-XXXXXX.env".
bool IsSpoolFileName(std::string_view name) {
  if (name.size() != kStem.size() + kUniquePart + kMessageSuffix.size()) return false;
  if (name.substr(0, kStem.size()) != kStem) return false;
  for (const char c : name.substr(kStem.size(), kUniquePart)) {
    if (!IsNameCharacter(c)) return false;
  }
  const std::string_view suffix = name.substr(kStem.size() + kUniquePart);
  return suffix == kMessageSuffix || suffix == kEnvelopeSuffix;
}

}  // namespace

SpooledMessage::~SpooledMessage() {
  if (named_ && !envelopePath_.empty()) ::unlink(envelopePath_.c_str());
}

int SpooledMessage::Create(std::string_view spoolFolder, SpoolNaming naming) {
  folder_ = spoolFolder;
  naming_ = naming;
  const int error = message_.Create(spoolFolder, kStem, kMessageSuffix, naming);
  named_ = message_.named();
  return error;
}

int SpooledMessage::Finish(std::string_view envelopeText) {
  if (const int error = message_.Complete(); error != 0) return error;
  if (!named_) {
    if (const int error = unnamedEnvelope_.Create(folder_, kStem, kEnvelopeSuffix, naming_); error != 0) {
      return error;
    }
    if (const int error = unnamedEnvelope_.Append(envelopeText); error != 0) return error;
    if (const int error = unnamedEnvelope_.Complete(); error != 0) return error;
    envelopePath_ = unnamedEnvelope_.path();
    return 0;
  }
  // The envelope shares the message's unique stem: msg-XXXXXX.eml -> msg-XXXXXX.env.
  const std::string& message = message_.path();
  std::string envelope = message.substr(0, message.size() - kMessageSuffix.size());
  envelope += kEnvelopeSuffix;
  if (const int error = WriteNewFile(envelope, envelopeText); error != 0) return error;
  envelopePath_ = std::move(envelope);
  return 0;
}

int SweepStaleSpoolFiles(int folderFd, int* error) {
  *error = 0;
  // The listing gets a descriptor of its own: closedir closes it.
  Descriptor copy(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
  DIR* listing = copy.valid() ? ::fdopendir(copy.get()) : nullptr;
  if (listing == nullptr) {
    *error = errno;
    return 0;
  }
  (void)copy.Release();  // closedir closes it from here on
  ::rewinddir(listing);
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsSpoolFileName(entry->d_name)) continue;
    if (::unlinkat(folderFd, entry->d_name, 0) == 0) {
      ++removed;
    } else if (*error == 0 && errno != ENOENT) {
      *error = errno;
    }
  }
  ::closedir(listing);
  return removed;
}

}  // namespace rurizuvod::hostkit

// A spooled message and its envelope file.
#include "hostkit/spooled_message.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "hostkit/descriptor.h"

namespace rurizuvod::hostkit {
namespace {

constexpr std::string_view kMessageSuffix = ".eml";
constexpr std::string_view kEnvelopeSuffix = ".env";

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

}  // namespace

SpooledMessage::~SpooledMessage() {
  if (!envelopePath_.empty()) ::unlink(envelopePath_.c_str());
}

int SpooledMessage::Create(std::string_view spoolFolder) {
  return message_.Create(spoolFolder, "msg-", kMessageSuffix);
}

int SpooledMessage::Finish(std::string_view envelopeText) {
  if (const int error = message_.Close(); error != 0) return error;
  // The envelope shares the message's unique stem: msg-XXXXXX.eml -> msg-XXXXXX.env.
  const std::string& message = message_.path();
  std::string envelope = message.substr(0, message.size() - kMessageSuffix.size());
  envelope += kEnvelopeSuffix;
  if (const int error = WriteNewFile(envelope, envelopeText); error != 0) return error;
  envelopePath_ = std::move(envelope);
  return 0;
}

}  // namespace rurizuvod::hostkit

// Replacing the metrics file whole, now and every period.
#include "milter/metrics_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "hostkit/descriptor.h"
#include "programkit/program_log.h"

namespace rurizuvod::milter {

// The temporary name is fixed, so two writers to the same path would share it; the destructor
// joins the thread before its own last write, so this class never runs two at once.
int ReplaceFileAtomically(const std::string& path, std::string_view text) {
  const std::string temporary = path + ".tmp";
  // O_TRUNC empties a temporary left by a run that died midway, and O_NOFOLLOW makes open fail
  // rather than write through a symbolic link at that name.
  hostkit::Descriptor file(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.valid()) return errno;
  int error = ::fchmod(file.get(), 0644) == 0 ? 0 : errno;
  if (error == 0) error = hostkit::WriteAll(file.get(), text);
  // The close runs whatever happened before, but its errno is kept only when every earlier step
  // succeeded, since a write error may only show at close.
  if (const int closed = file.Close(); error == 0) error = closed;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  // After a successful rename the temporary name no longer exists, so the unlink is needed only on
  // failure, the failed rename included.
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

MetricsFile::MetricsFile(std::string path, const MilterMetrics& metrics, std::chrono::milliseconds period)
    : path_(std::move(path)), metrics_(metrics), period_(period) {}

MetricsFile::~MetricsFile() {
  // The thread is joinable only after Start; without it the destructor just writes once.
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex so Run cannot test the predicate, miss the change and then sleep a
      // full period.
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  if (const int error = WriteNow(); error != 0) {
    programkit::Say(LOG_ERR, "cannot write metrics file %s: %s", path_.c_str(), std::strerror(error));
  }
}

int MetricsFile::WriteNow() { return ReplaceFileAtomically(path_, metrics_.Exposition()); }

void MetricsFile::Start() {
  thread_ = std::thread([this] { Run(); });
}

void MetricsFile::Run() {
  bool failing = false;
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for returns false on a timeout with stopping_ still false, which means write; it returns
  // true once stopping_ is set, which ends the loop.
  while (!wake_.wait_for(lock, period_, [this] { return stopping_; })) {
    // Writing unlocked lets the destructor set stopping_ without waiting for a write in progress.
    lock.unlock();
    const int error = WriteNow();
    if (error != 0 && !failing) {
      programkit::Say(LOG_ERR, "cannot write metrics file %s: %s", path_.c_str(), std::strerror(error));
    } else if (error == 0 && failing) {
      programkit::Say(LOG_NOTICE, "metrics file %s written again", path_.c_str());
    }
    failing = error != 0;
    lock.lock();
  }
}

}  // namespace rurizuvod::milter

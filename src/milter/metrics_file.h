// The metrics file: the milter's counts in the Prometheus text format,
// replaced whole every few seconds, for a collector that reads files (such as
// the node exporter's textfile collector).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "milter/milter_metrics.h"

namespace rurizuvod::milter {

// Writes `text` to a temporary file beside `path` ("<path>.tmp", mode 0644
// whatever the umask: the collector runs as another user) and renames it
// over `path`, so a reader sees the old file or the new one, whole. Gives 0
// or the errno of the step that failed; the temporary file is not left.
int ReplaceFileAtomically(const std::string& path, std::string_view text);

class MetricsFile {
 public:
  MetricsFile(std::string path, const MilterMetrics& metrics, std::chrono::milliseconds period);
  // Stops the writing thread and writes the file a last time.
  ~MetricsFile();
  MetricsFile(const MetricsFile&) = delete;
  MetricsFile& operator=(const MetricsFile&) = delete;

  // Writes the file now; 0 or an errno.
  int WriteNow();
  // Writes it every period from now on, on a thread of its own; a failure
  // gives one syslog line, and a later success another.
  void Start();

  const std::string& path() const { return path_; }

 private:
  void Run();

  std::string path_;
  const MilterMetrics& metrics_;
  std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace rurizuvod::milter

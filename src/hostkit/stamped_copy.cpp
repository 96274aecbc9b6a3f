// Writes a message with its score header put in.
#include "hostkit/stamped_copy.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "hostkit/descriptor.h"
#include "hostkit/score_header.h"

namespace rurizuvod::hostkit {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// Header lines are collected and written in blocks of about this size.
constexpr std::size_t kFlushAt = 16 * 1024;

// Hands out the lines of a descriptor, then the rest in blocks.
class LineSource {
 public:
  explicit LineSource(int fd) : fd_(fd), block_(std::make_unique<char[]>(kBlockSize)) {}

  // Sets *line to the next line, line end included (the last line may have
  // none). False at the end of the input or after a failed read.
  bool NextLine(std::string* line) {
    line->clear();
    for (;;) {
      if (at_ == end_ && !Refill()) return !line->empty();
      const char* start = block_.get() + at_;
      const void* found = std::memchr(start, '\n', end_ - at_);
      std::size_t take = found != nullptr ? static_cast<const char*>(found) - start + 1 : end_ - at_;
      line->append(start, take);
      at_ += take;
      if (found != nullptr) return true;
    }
  }

  // Writes what is buffered and everything after it to `output`.
  int CopyRest(int output) {
    do {
      int error = WriteAll(output, std::string_view(block_.get() + at_, end_ - at_));
      if (error != 0) return error;
      at_ = end_;
    } while (Refill());
    return 0;
  }

  int error() const { return error_; }

 private:
  bool Refill() {
    long got = ReadSome(fd_, block_.get(), kBlockSize);
    if (got < 0) error_ = errno;
    at_ = 0;
    end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    return end_ > 0;
  }

  int fd_;
  std::unique_ptr<char[]> block_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  int error_ = 0;
};

bool EndsHeaderBlock(const std::string& line) { return line[0] == '\r' || line[0] == '\n'; }

bool IsContinuation(const std::string& line) { return line[0] == ' ' || line[0] == '\t'; }

std::string_view LineEndOf(const std::string& line) {
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return "\r\n";
  return "\n";
}

}  // namespace

CopyOutcome WriteStampedMessage(int input, int output, std::string_view headerValue) {
  CopyOutcome outcome;
  LineSource source(input);
  std::string pending;  // header lines not yet written
  std::string line;
  std::string_view lineEnd = "\n";
  bool firstLine = true;
  bool droppingOld = false;
  bool blankLineFound = false;
  bool lastKeptEndsLine = true;
  auto header = [&] { return ScoreHeaderLine(headerValue, lineEnd); };

  while (source.NextLine(&line)) {
    if (firstLine) lineEnd = LineEndOf(line);
    firstLine = false;
    if (EndsHeaderBlock(line)) {
      pending += header();
      pending += line;
      blankLineFound = true;
      break;
    }
    if (droppingOld && IsContinuation(line)) continue;
    droppingOld = IsScoreHeaderLine(line);
    if (droppingOld) continue;
    pending += line;
    lastKeptEndsLine = line.back() == '\n';
    if (pending.size() >= kFlushAt) {
      if ((outcome.writeError = WriteAll(output, pending)) != 0) return outcome;
      pending.clear();
    }
  }
  if ((outcome.readError = source.error()) != 0) return outcome;
  if (!blankLineFound) {
    // The whole message is header lines: the new one goes last, on a line
    // of its own.
    if (!lastKeptEndsLine) pending += lineEnd;
    pending += header();
  }
  if ((outcome.writeError = WriteAll(output, pending)) != 0) return outcome;
  if (blankLineFound) {
    outcome.writeError = source.CopyRest(output);
    outcome.readError = source.error();
  }
  return outcome;
}

CopyOutcome WriteMessageUnchanged(int input, int output) {
  LineSource source(input);
  CopyOutcome outcome;
  outcome.writeError = source.CopyRest(output);
  outcome.readError = source.error();
  return outcome;
}

}  // namespace rurizuvod::hostkit

// Writes a message with its score header put in, a block at a time: no line
// is ever held whole, however long it is.
#include "hostkit/stamped_copy.h"

#include <algorithm>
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
// Output is collected and written in blocks of about this size.
constexpr std::size_t kFlushAt = 16 * 1024;
// The most bytes of a header line held to tell whether it is a score header:
// the name and a run of blanks this long with no colon yet is taken for one
// (a forged header padded to slip past), and left out.
constexpr std::size_t kLongestUndecidedStart = 1024;

// Where the copy stands in the header block.
enum class Step {
  kLineStart,  // the next byte begins a line
  kLineHead,   // the first bytes of a line are held until its kind is known
  kKeepRest,   // the rest of a kept line goes out
  kDropRest,   // the rest of a left-out line goes nowhere
};

class StampingCopy {
 public:
  StampingCopy(int input, int output, std::string_view headerValue)
      : input_(input),
        output_(output),
        headerValue_(headerValue),
        block_(std::make_unique<char[]>(kBlockSize)) {}

  CopyOutcome Run() {
    long got = 0;
    while ((got = ReadSome(input_, block_.get(), kBlockSize)) > 0) {
      const std::string_view block(block_.get(), static_cast<std::size_t>(got));
      NoteLineEnd(block);
      const std::size_t bodyAt = CopyHeaderPart(block);
      if (bodyAt != std::string_view::npos) return CopyBody(block.substr(bodyAt));
      if (Flush(kFlushAt) != 0) return outcome_;
    }
    if (got < 0) {
      outcome_.readError = errno;
      return outcome_;
    }
    // The whole message is header lines: the new one goes last, on a line of
    // its own.
    if (step_ == Step::kLineHead && MatchScoreHeaderLine(head_) != HeaderLineMatch::kYes) Keep(head_);
    if (keptLineOpen_) pending_ += lineEnd_;
    pending_ += ScoreHeaderLine(headerValue_, lineEnd_);
    Flush(0);
    return outcome_;
  }

 private:
  // The new header's line end is the first line's.
  void NoteLineEnd(std::string_view block) {
    if (lineEndKnown_) return;
    const std::size_t at = block.find('\n');
    if (at != std::string_view::npos) {
      const char before = at > 0 ? block[at - 1] : lastByte_;
      lineEnd_ = before == '\r' ? "\r\n" : "\n";
      lineEndKnown_ = true;
    }
    lastByte_ = block.back();
  }

  // Works through the header lines of the block; gives where the blank line
  // that ends them begins, or npos when they go on into the next block.
  std::size_t CopyHeaderPart(std::string_view block) {
    std::size_t at = 0;
    while (at < block.size()) {
      const std::size_t lineEnd = block.find('\n', at);
      const std::size_t upTo = lineEnd == std::string_view::npos ? block.size() : lineEnd + 1;
      switch (step_) {
        case Step::kLineStart:
          if (block[at] == '\r' || block[at] == '\n') return at;
          if (block[at] == ' ' || block[at] == '\t') {
            // A continuation line belongs to the line before it.
            step_ = droppingOld_ ? Step::kDropRest : Step::kKeepRest;
            continue;
          }
          head_.clear();
          step_ = Step::kLineHead;
          continue;
        case Step::kLineHead: {
          const std::size_t take = std::min(upTo - at, kLongestUndecidedStart + 1 - head_.size());
          head_.append(block.substr(at, take));
          at += take;
          const bool whole = head_.back() == '\n';
          HeaderLineMatch match = MatchScoreHeaderLine(head_);
          if (match == HeaderLineMatch::kUndecided && !whole) {
            if (head_.size() <= kLongestUndecidedStart) continue;
            match = HeaderLineMatch::kYes;
          }
          droppingOld_ = match == HeaderLineMatch::kYes;
          if (!droppingOld_) Keep(head_);
          step_ = whole ? Step::kLineStart : droppingOld_ ? Step::kDropRest : Step::kKeepRest;
          continue;
        }
        case Step::kKeepRest:
          Keep(block.substr(at, upTo - at));
          break;
        case Step::kDropRest:
          break;
      }
      if (lineEnd != std::string_view::npos) step_ = Step::kLineStart;
      at = upTo;
    }
    return std::string_view::npos;
  }

  void Keep(std::string_view bytes) {
    if (bytes.empty()) return;
    pending_.append(bytes);
    keptLineOpen_ = bytes.back() != '\n';
  }

  // The new header, the blank line, and everything after it as it is.
  CopyOutcome CopyBody(std::string_view rest) {
    pending_ += ScoreHeaderLine(headerValue_, lineEnd_);
    pending_.append(rest);
    if (Flush(0) != 0) return outcome_;
    long got = 0;
    while ((got = ReadSome(input_, block_.get(), kBlockSize)) > 0) {
      outcome_.writeError = WriteAll(output_, std::string_view(block_.get(), static_cast<std::size_t>(got)));
      if (outcome_.writeError != 0) return outcome_;
    }
    if (got < 0) outcome_.readError = errno;
    return outcome_;
  }

  // Writes what is collected once it reaches `atLeast` bytes.
  int Flush(std::size_t atLeast) {
    if (pending_.empty() || pending_.size() < atLeast) return 0;
    outcome_.writeError = WriteAll(output_, pending_);
    pending_.clear();
    return outcome_.writeError;
  }

  int input_;
  int output_;
  std::string_view headerValue_;
  std::unique_ptr<char[]> block_;
  CopyOutcome outcome_;
  Step step_ = Step::kLineStart;
  std::string head_;     // the held start of the current line (kLineHead)
  std::string pending_;  // collected output not yet written
  std::string_view lineEnd_ = "\n";
  bool lineEndKnown_ = false;
  char lastByte_ = '\0';
  bool droppingOld_ = false;   // the last header line was a score header: its continuations go too
  bool keptLineOpen_ = false;  // the last kept header line has no line end yet
};

}  // namespace

CopyOutcome WriteStampedMessage(int input, int output, std::string_view headerValue) {
  return StampingCopy(input, output, headerValue).Run();
}

CopyOutcome WriteMessageUnchanged(int input, int output) {
  auto block = std::make_unique<char[]>(kBlockSize);
  CopyOutcome outcome;
  long got = 0;
  while ((got = ReadSome(input, block.get(), kBlockSize)) > 0) {
    outcome.writeError = WriteAll(output, std::string_view(block.get(), static_cast<std::size_t>(got)));
    if (outcome.writeError != 0) return outcome;
  }
  if (got < 0) outcome.readError = errno;
  return outcome;
}

}  // namespace rurizuvod::hostkit

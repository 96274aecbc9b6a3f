// Header stamping: copy the message with the header line put in, then put
// the copy in the message's place.
#include "filterhost/header_stamp.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "filterhost/path_lock.h"
#include "message/message_text.h"
#include "platform/files/file_replacement.h"
#include "platform/files/text_file.h"
#include "platform/output/console.h"

namespace rurizuvod {
namespace {

void ReportInputError(int code) {
  ConsolePrint("Error: Could not open message file for input. Error Code: %ld\r\n", static_cast<long>(code));
}

void ReportOutputError(int code) {
  ConsolePrint("Error: Could not open message file for writing. Error Code: %ld\r\n",
               static_cast<long>(code));
}

constexpr const char* kReplaceError =
    "Could not remove original copy of message file. Check if file has readonly set or if "
    "there are permissions issues\r\n";

// The file is read in pieces of at most 2047 bytes.
constexpr std::size_t kPieceBuffer = 2048;

// The header line to write and the prefix that finds the lines it replaces.
struct HeaderEdit {
  HeaderEdit(const char* name, const char* value)
      : line(std::string(name) + ": " + value + "\r\n"), prefix(name) {
    // The name is the match prefix itself when it holds a ':' already.
    if (std::strchr(name, ':') == nullptr) prefix += ':';
  }

  std::string line;
  std::string prefix;
  bool written = false;
};

// Reads the message a piece at a time into one heap buffer (filter-host
// threads may have small stacks).
struct PieceReader {
  explicit PieceReader(LineReader& reader) : message(reader) {}
  bool Next() { return message.ReadLine(piece.get(), kPieceBuffer, &length); }
  std::string_view Bytes() const { return std::string_view(piece.get(), length); }

  LineReader& message;
  std::unique_ptr<char[]> piece = std::make_unique<char[]>(kPieceBuffer);
  std::size_t length = 0;
};

// Copies the header block with the header line put in, up to and including
// the empty line that ends it (or to the end of the file). Pieces after the
// first one of a line longer than a piece are never taken for the start of
// a header or for the empty line; those of a replaced header line are
// dropped with it.
void CopyHeaderBlock(PieceReader& in, FileReplacement& copy, HeaderEdit& edit) {
  bool lineStart = true;
  bool droppingLine = false;
  while (in.Next()) {
    const bool wholeLineEnds = in.length > 0 && in.piece[in.length - 1] == '\n';
    if (!lineStart) {
      if (!droppingLine) copy.Write(in.Bytes());
    } else if (IsBlankLine(in.piece.get())) {
      if (!edit.written) copy.Write(edit.line);
      edit.written = true;
      copy.Write(in.Bytes());
      return;
    } else if (StartsWithNoCase(in.piece.get(), edit.prefix.c_str())) {
      copy.Write(edit.line);
      edit.written = true;
      droppingLine = true;
    } else {
      copy.Write(in.Bytes());
      droppingLine = false;
    }
    lineStart = wholeLineEnds;
    if (lineStart) droppingLine = false;
  }
}

// Copies the whole message with the header line put in; the line goes at the
// end when the file had neither an empty line nor a header of that name.
void CopyWithHeader(LineReader& message, FileReplacement& copy, HeaderEdit& edit) {
  PieceReader in(message);
  CopyHeaderBlock(in, copy, edit);
  while (in.Next()) copy.Write(in.Bytes());
  if (!edit.written) copy.Write(edit.line);
}

// Creates the copy beside the message under a name of its own. Returns 0 or
// errno.
int CreateCopy(const ResolvedPath& messagePath, FileReplacement* copy) {
  FixedText<kPathSize> prefix;
  if (!StampCopyPrefix(messagePath.c_str(), &prefix)) return ENAMETOOLONG;
  const std::string copyPrefix = std::string(prefix.c_str()) + ".";
  return copy->Begin(messagePath, {.mode = FileMode::kBinary, .temporaryPrefix = copyPrefix.c_str()});
}

// Puts the finished copy in the message's place, or reports why not and
// leaves the message as it was.
void ReplaceMessage(const ResolvedPath& messagePath, FileReplacement& copy) {
  int finishError = copy.Finish();
  if (finishError != 0) {
    // A copy that could not be written whole never replaces the message.
    ReportOutputError(finishError);
    return;
  }
  if (!MayWriteFile(messagePath.c_str()) || copy.Commit() != 0) {
    ConsoleWrite(kReplaceError);
    copy.Abandon();
  }
}

}  // namespace

bool StampCopyPrefix(const char* path, FixedText<kPathSize>* prefix) {
  const std::size_t last = std::string_view(path).find_last_of("/\\");
  const std::size_t folderLength = last != std::string_view::npos ? last + 1 : 0;
  prefix->Clear();
  return prefix->Append(std::string_view(path, folderLength)) && prefix->Append("_") &&
         prefix->Append(path + folderLength);
}

int32_t StampHeader(const char* path, const char* headerName, const char* headerValue, int32_t createFlag) {
  HeaderEdit edit(headerName != nullptr ? headerName : "", headerValue != nullptr ? headerValue : "");
  if (path == nullptr || std::strlen(path) > kMaxPathLength) {
    ReportInputError(path == nullptr ? ENOENT : ENAMETOOLONG);
    return 0;
  }
  // A link is stamped where its file lives; replacing the link itself would
  // leave its target stale. Resolved once: the lock, the reading and the
  // replacement all name the same file.
  ResolvedPath messagePath;
  if (int error = messagePath.Resolve(path)) {
    ReportInputError(error);
    return 0;
  }
  PathLock oneAtATime(messagePath.str());

  auto message = std::make_unique<LineReader>();
  if (!message->Open(messagePath.c_str(), FileMode::kBinary)) {
    int code = errno;
    if (code == ENOENT && createFlag != 0 && CreateNewFile(path, edit.line) == 0) return 1;
    ReportInputError(code);
    return 0;
  }
  FileReplacement copy;
  if (int copyError = CreateCopy(messagePath, &copy)) {
    ReportOutputError(copyError);
    return 1;
  }
  CopyWithHeader(*message, copy, edit);
  if (message->error() != 0) {
    // A message that could not be read to its end is never replaced by a
    // partial copy.
    ReportInputError(message->error());
    copy.Abandon();
    return 0;
  }
  message->Close();
  ReplaceMessage(messagePath, copy);
  return 1;
}

}  // namespace rurizuvod

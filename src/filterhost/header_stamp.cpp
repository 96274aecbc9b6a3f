// Header stamping: copy the message with the header line put in, then put
// the copy in the message's place.
#include "filterhost/header_stamp.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "message/message_text.h"
#include "platform/console.h"
#include "base/fixed_text.h"
#include "base/limits.h"
#include "platform/replacement_file.h"
#include "platform/text_file.h"

namespace rurizuvod {
namespace {

void ReportInputError(int code) {
  ConsolePrint("Error: Could not open message file for input. Error Code: %ld\r\n",
               static_cast<long>(code));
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

// "_" put after the path's last '\\' or '/' (whichever comes later); a
// path with neither gets its copy in the current folder. False when the
// result would pass the path limit.
bool BuildCopyPath(const char* path, FixedText<kPathSize>* copyPath) {
  const std::size_t last = std::string_view(path).find_last_of("/\\");
  const std::size_t folderLength = last != std::string_view::npos ? last + 1 : 0;
  copyPath->Clear();
  return copyPath->Append(std::string_view(path, folderLength)) && copyPath->Append("_") &&
         copyPath->Append(path + folderLength);
}

bool EndsLine(const char* piece, std::size_t length) {
  return length > 0 && piece[length - 1] == '\n';
}

}  // namespace

int32_t StampHeader(const char* path, const char* headerName, const char* headerValue,
                    int32_t createFlag) {
  if (headerName == nullptr) headerName = "";
  if (headerValue == nullptr) headerValue = "";
  std::string headerLine = std::string(headerName) + ": " + headerValue + "\r\n";

  if (path == nullptr || std::strlen(path) > kMaxPathLength) {
    ReportInputError(path == nullptr ? ENOENT : ENAMETOOLONG);
    return 0;
  }

  // On the heap: filter-host threads may have small stacks.
  auto message = std::make_unique<LineReader>();
  if (!message->Open(path, FileMode::kBinary)) {
    int code = errno;
    if (code == ENOENT && createFlag != 0 && CreateNewFile(path, headerLine) == 0) return 1;
    ReportInputError(code);
    return 0;
  }

  FixedText<kPathSize> copyPath;
  ReplacementFile copy;
  int copyError = BuildCopyPath(path, &copyPath) ? copy.Create(copyPath.c_str(), path) : ENAMETOOLONG;
  if (copyError != 0) {
    ReportOutputError(copyError);
    return 1;
  }

  // The name is the match prefix itself when it holds a ':' already.
  std::string prefix(headerName);
  if (std::strchr(headerName, ':') == nullptr) prefix += ':';

  auto piece = std::make_unique<char[]>(kPieceBuffer);
  std::size_t length = 0;
  bool headerWritten = false;
  bool inHeader = true;
  // Pieces after the first one of a line longer than a piece are never
  // taken for the start of a header or for the empty line; those of a
  // replaced header line are dropped with it.
  bool lineStart = true;
  bool droppingLine = false;
  while (inHeader && message->ReadLine(piece.get(), kPieceBuffer, &length)) {
    bool wholeLineEnds = EndsLine(piece.get(), length);
    if (!lineStart) {
      if (!droppingLine) copy.Write(std::string_view(piece.get(), length));
    } else if (IsBlankLine(piece.get())) {
      if (!headerWritten) copy.Write(headerLine);
      headerWritten = true;
      copy.Write(std::string_view(piece.get(), length));
      inHeader = false;
    } else if (StartsWithNoCase(piece.get(), prefix.c_str())) {
      copy.Write(headerLine);
      headerWritten = true;
      droppingLine = true;
    } else {
      copy.Write(std::string_view(piece.get(), length));
      droppingLine = false;
    }
    lineStart = wholeLineEnds;
    if (lineStart) droppingLine = false;
  }
  while (message->ReadLine(piece.get(), kPieceBuffer, &length)) {
    copy.Write(std::string_view(piece.get(), length));
  }
  if (!headerWritten) copy.Write(headerLine);
  if (message->error() != 0) {
    // A message that could not be read to its end is never replaced by a
    // partial copy.
    ReportInputError(message->error());
    copy.Abandon();
    return 0;
  }
  message->Close();

  int finishError = copy.Finish();
  if (finishError != 0) {
    // A copy that could not be written whole never replaces the message.
    ReportOutputError(finishError);
    return 1;
  }
  if (!MayWriteFile(path) || copy.ReplaceOriginal() != 0) {
    ConsoleWrite(kReplaceError);
    copy.Abandon();
  }
  return 1;
}

}  // namespace rurizuvod

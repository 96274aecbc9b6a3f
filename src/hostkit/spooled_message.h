// One message spooled for a scoring command with automatic training: the
// message file and its envelope file, both private (0600) and created
// exclusively: named "msg-XXXXXX.eml" and "msg-XXXXXX.env" side by side, or
// both unnamed or in memory (see SpoolFile). Both are gone when the object
// goes, whatever happened to the message.
#pragma once

#include <string>
#include <string_view>

#include "hostkit/spool_file.h"

namespace rurizuvod::hostkit {

class SpooledMessage {
 public:
  SpooledMessage() = default;
  ~SpooledMessage();
  SpooledMessage(const SpooledMessage&) = delete;
  SpooledMessage& operator=(const SpooledMessage&) = delete;

  // Creates the message file in the folder. Gives 0 or the errno.
  int Create(std::string_view spoolFolder, SpoolNaming naming = SpoolNaming::kNamed);
  // Appends bytes to the message file; a failed write is kept.
  int Append(std::string_view bytes) { return message_.Append(bytes); }
  // Completes the message file and writes the envelope file, never taking
  // over a file that is there. Gives 0 or the errno of the first failure.
  int Finish(std::string_view envelopeText);

  const std::string& messagePath() const { return message_.path(); }
  const std::string& envelopePath() const { return envelopePath_; }  // "" until written

 private:
  SpoolFile message_;
  SpoolFile unnamedEnvelope_;
  std::string folder_;
  SpoolNaming naming_ = SpoolNaming::kNamed;
  bool named_ = true;
  std::string envelopePath_;
};

// Removes the named spool files a process left in the folder (given by its
// descriptor) when it ended in the middle of a message: only entries named
// like them ("msg-", six letters or digits, ".eml" or ".env"); links are
// removed, never followed. Gives how many were removed; *error is the errno
// of the first failure, 0 when none.
int SweepStaleSpoolFiles(int folderFd, int* error);

}  // namespace rurizuvod::hostkit

// One message spooled for a scoring command with automatic training: the
// message file "msg-XXXXXX.eml" (a SpoolFile) and its envelope file
// "msg-XXXXXX.env" beside it, both private (0600) and created exclusively.
// Both files are removed when the object goes, whatever happened to the
// message.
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
  int Create(std::string_view spoolFolder);
  // Appends bytes to the message file; a failed write is kept.
  int Append(std::string_view bytes) { return message_.Append(bytes); }
  // Closes the message file and writes the envelope file, never taking over
  // a file that is there. Gives 0 or the errno of the first failure.
  int Finish(std::string_view envelopeText);

  const std::string& messagePath() const { return message_.path(); }
  const std::string& envelopePath() const { return envelopePath_; }  // "" until written

 private:
  SpoolFile message_;
  std::string envelopePath_;
};

}  // namespace rurizuvod::hostkit

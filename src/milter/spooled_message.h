// One message on disk for the engine: the message file (0600, created
// exclusively under a unique name in the spool folder) and its envelope file
// beside it. Both files are removed when the object goes away, whatever
// happened to the message.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace rurizuvod::milter {

class SpooledMessage {
 public:
  // Creates the message file; none (and errno set) when it cannot be made.
  static std::unique_ptr<SpooledMessage> Create(const std::string& spoolFolder);
  // Only Create can make the tag.
  class CreateTag {
    friend class SpooledMessage;
    CreateTag() = default;
  };
  SpooledMessage(CreateTag, std::string messagePath, std::FILE* file);
  ~SpooledMessage();
  SpooledMessage(const SpooledMessage&) = delete;
  SpooledMessage& operator=(const SpooledMessage&) = delete;

  // Appends bytes to the message file; a failed write is remembered.
  void Append(std::string_view bytes);
  // Closes the message file and writes the envelope file. False when any
  // write failed.
  bool Finish(std::string_view envelopeText);

  const std::string& messagePath() const { return messagePath_; }
  const std::string& envelopePath() const { return envelopePath_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::string messagePath_;
  std::string envelopePath_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  bool writeFailed_ = false;
};

// Creates the spool folder (0700) when missing; false with errno set when it
// cannot be made or is not a folder.
bool MakeSpoolFolder(const std::string& folder);

}  // namespace rurizuvod::milter

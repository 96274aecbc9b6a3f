// A private file that holds one message while the engine reads it: created
// exclusively with mode 0600, and gone when the object goes, however the
// message ended.
//
// An unnamed file has no name in its folder at all (O_TMPFILE, or a name
// removed at once where the file system lacks it): the engine reaches it
// through "/proc/self/fd/<n>" while the object holds it, and nothing is left
// behind however the process ends, SIGKILL included. A named file keeps its
// name until the object goes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "hostkit/descriptor.h"

namespace rurizuvod::hostkit {

enum class SpoolNaming { kNamed, kUnnamed };

class SpoolFile {
 public:
  SpoolFile() = default;
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Creates "<folder>/<stem>XXXXXX<suffix>", XXXXXX six characters that make
  // the name unique, or an unnamed file in the folder (a named one when
  // /proc/self/fd does not reach it). Gives 0 or the errno of the failure.
  int Create(std::string_view folder, std::string_view stem, std::string_view suffix = {},
             SpoolNaming naming = SpoolNaming::kNamed);

  // Appends bytes through a buffer; Fill appends everything from `input` to
  // its end and writes it out. Each gives 0 or the errno of the failure. A
  // failed write is kept: later appends write nothing and give it again.
  int Append(std::string_view bytes);
  int Fill(int input);

  // Writes out what is buffered. Gives 0 or the errno.
  int Flush();
  // Flushes and closes the file, which stays until the object goes. Gives 0
  // or the errno of the first failure (a close can report a lost write).
  int Close();
  // Flushes; a named file is closed (Close), an unnamed one stays open, as
  // its path reaches it only through the descriptor.
  int Complete();
  // Flushes and moves back to the file's start, to read it again.
  int Rewind();

  // The path the engine opens: the file's name, or /proc/self/fd/<n>.
  const std::string& path() const { return path_; }
  int fd() const { return file_.get(); }
  bool named() const { return named_; }

 private:
  // Holds fd as an unnamed file; false (nothing held) when its path does not
  // reach it.
  bool TakeUnnamed(int fd);
  static constexpr std::size_t kBufferSize = 64 * 1024;
  char* Buffer();

  std::string path_;
  bool named_ = false;
  Descriptor file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  int writeError_ = 0;
};

// Creates the spool folder (0700) when it is missing. Gives 0, or the errno
// when it cannot be made or is not a folder (ENOTDIR).
int MakeSpoolFolder(const std::string& folder);

// The spool folder, made (0700) when missing and opened as a folder. With
// refuseLink a symbolic link in its place is refused (ELOOP), so a link
// planted there can never make the opener act on the link's target.
struct OpenedFolder {
  Descriptor fd;
  int error = 0;  // errno of the failure; ENOTDIR: not a folder
};
OpenedFolder OpenSpoolFolder(const std::string& folder, bool refuseLink);

// Whether unnamed spool files work in the folder: one is made, and its
// /proc/self/fd path reaches it (a system without /proc has no such path).
bool UnnamedSpoolFilesWork(std::string_view folder);

}  // namespace rurizuvod::hostkit

// A private file that holds one message while the engine reads it: created
// exclusively with mode 0600, and gone when the object goes, however the
// message ended.
//
// It comes in three kinds. A named file keeps its name in its folder until
// the object goes. An unnamed file has no name at all (O_TMPFILE, or a name
// removed at once where the file system lacks it): the engine reaches it
// through "/proc/self/fd/<n>" while the object holds it, and nothing is left
// behind however the process ends, SIGKILL included. An in-memory file is an
// unnamed one in memory (memfd) while it holds at most kMemoryBound bytes,
// and moves into an unnamed file in its folder beyond that: a message of a
// usual size costs no file system work at all. When the object goes, an
// in-memory file is emptied and kept for the next one (a few wait at most).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "hostkit/descriptor.h"

namespace rurizuvod::hostkit {

enum class SpoolNaming { kNamed, kUnnamed, kInMemory };

class SpoolFile {
 public:
  // The most bytes an in-memory file holds in memory.
  static constexpr std::uint64_t kMemoryBound = 1024 * 1024;

  SpoolFile() = default;
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Creates "<folder>/<stem>XXXXXX<suffix>", XXXXXX six characters that make
  // the name unique, or an unnamed or in-memory file for the folder (each
  // falls back to the kind before it when the system lacks what it needs:
  // memfd, O_TMPFILE, a /proc/self/fd that reaches the file). Gives 0 or the
  // errno of the failure.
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
  // Flushes; a named file is closed (Close), an unnamed or in-memory one
  // stays open, as its path reaches it only through the descriptor.
  int Complete();
  // Flushes and moves back to the file's start, to read it again.
  int Rewind();

  // The path the engine opens: the file's name, or /proc/self/fd/<n>. An
  // in-memory file's path changes when it moves to the folder: take it once
  // everything is written.
  const std::string& path() const { return path_; }
  int fd() const { return file_.get(); }
  bool named() const { return named_; }
  bool inMemory() const { return inMemory_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  char* Buffer();
  // Holds fd as an unnamed file; false (nothing held) when its path does not
  // reach it.
  bool TakeUnnamed(int fd);
  // Holds an in-memory file, one kept from an earlier message or a new one;
  // false (nothing held) when there is none whose path reaches it.
  bool TakeInMemory();
  // Writes bytes at the end, moving an in-memory file to its folder first
  // when they would take it past the bound.
  int WriteOut(std::string_view bytes);
  int MoveToFolder();

  std::string path_;
  bool named_ = false;
  bool inMemory_ = false;
  std::string folder_;  // where an in-memory file moves, and under what name if it must have one
  std::string stem_;
  std::string suffix_;
  std::uint64_t written_ = 0;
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

// The kind of spool file the folder and the system give when `naming` is
// asked for (see SpoolFile::Create): one is made to find out.
SpoolNaming SpoolNamingThatWorks(std::string_view folder, SpoolNaming naming);

}  // namespace rurizuvod::hostkit

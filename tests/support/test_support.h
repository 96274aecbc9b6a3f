// Helpers shared by the tests: temporary folders, files, running the real
// executable, and a private registry store per test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rurizuvod::testing {

// Whether AddressSanitizer or ThreadSanitizer is built in: their shadow
// memory does not fit under an address-space cap, so tests of one skip.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
inline constexpr bool kSanitizedBuild = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Distinct token texts ("t" and eight hex digits) for numbers below 2^32,
// in no order related to the numbers.
std::string ScrambledToken(uint32_t i);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void MakeFolder(const std::string& path);
// The names in a folder ("." and ".." left out), sorted, for checks that a
// failed or finished write left nothing behind.
std::vector<std::string> FolderNames(const std::string& folder);

struct ProgramRun {
  int exitStatus = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the rurizuvod executable with the given arguments (program name not
// included) and extra environment variables. A non-zero addressSpaceLimit
// caps the child's address space (RLIMIT_AS, in bytes) before the exec.
// exitStatus is -1 when the program was ended by a signal.
ProgramRun RunRurizuvod(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {},
                        std::size_t addressSpaceLimit = 0);

// Runs any program with the given arguments, standard input from `input`
// (empty: /dev/null), and waits for it.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = "");

// Starts a program with standard input, output and error on /dev/null; its
// pid (wait for it with waitpid).
int StartProgram(const std::string& program, const std::vector<std::string>& args);

// Points the registry store at a file in a fresh folder for one test's life.
class ScopedRegistry {
 public:
  ScopedRegistry();
  ~ScopedRegistry();
  const std::string& path() const { return path_; }
  void Write(const std::string& contents) const;  // replaces the store file

 private:
  TempDir dir_;
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// Replaces every run of digits after "Time Taken: " with "N", so outputs with
// timings can be compared whole.
std::string MaskTimes(const std::string& text);

// Runs every file of a fuzz corpus folder through a fuzz target's entry
// point, so inputs found by fuzzing stay covered without libFuzzer. Each
// input must give 0; at least one must be there.
void ReplayFuzzCorpus(const std::string& folder, int (*target)(const unsigned char*, std::size_t));

// `text` as UTF-16 bytes in either byte order, with or without the
// byte-order mark, the forms registry stores come in.
std::string Utf16(const std::u16string& text, bool bigEndian, bool mark);

}  // namespace rurizuvod::testing

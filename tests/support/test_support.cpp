// Test helpers over POSIX calls.
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/files/folder_listing.h"

namespace rurizuvod::testing {

// TMPDIR is used only when it is set and non-empty. mkdtemp replaces the XXXXXX in place and
// creates the folder, or this throws.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rz-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Owner permissions are added back to the folder first, so a test that removed them does not block
// removal. Errors are swallowed, because a destructor must not throw.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

// Multiplying by an odd constant modulo 2^32 is a bijection, so distinct i give distinct texts.
// "%08x" always gives eight digits, which fit the buffer together with "t" and the terminator.
std::string ScrambledToken(uint32_t i) {
  char text[16];
  std::snprintf(text, sizeof text, "t%08x", i * 2654435761u);
  return text;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked after the write, so a failure to open and a failure to write both
  // throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Reads until end of file or a read error.
std::string DrainToString(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

// Output goes to files rather than pipes, so the parent can wait for the child before reading,
// without the child blocking on a full pipe. The entries of env overwrite inherited variables.
ProgramRun RunRurizuvod(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                        std::size_t addressSpaceLimit) {
  TempDir scratch;
  std::string outPath = scratch.File("out");
  std::string errPath = scratch.File("err");
  pid_t child = ::fork();
  if (child == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    std::string program = RURIZUVOD_EXE;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Last, since this process already maps more than the cap may allow.
    const rlimit cap{addressSpaceLimit, addressSpaceLimit};
    // Exit 126 tells a refused cap apart from a failed exec (127).
    if (addressSpaceLimit != 0 && ::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  int out = ::open(outPath.c_str(), O_RDONLY);
  int err = ::open(errPath.c_str(), O_RDONLY);
  run.out = DrainToString(out);
  run.err = DrainToString(err);
  ::close(out);
  ::close(err);
  return run;
}

namespace {

// Never returns. argv[0] is the program path itself.
void Exec(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(name.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

// Input always comes from a file, so an empty input reads as an immediate end of input.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input) {
  TempDir scratch;
  const std::string outPath = scratch.File("out");
  const std::string errPath = scratch.File("err");
  const std::string inPath = scratch.File("in");
  WriteFile(inPath, input);
  pid_t child = ::fork();
  if (child == 0) {
    int in = ::open(inPath.c_str(), O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    Exec(program, args);
  }
  ProgramRun run;
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

// Returns without waiting, so the caller must waitpid to reap the child.
int StartProgram(const std::string& program, const std::vector<std::string>& args) {
  pid_t child = ::fork();
  if (child == 0) {
    int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(nothing, STDOUT_FILENO);
    ::dup2(nothing, STDERR_FILENO);
    Exec(program, args);
  }
  return child;
}

// The previous RURIZUVOD_REGISTRY is saved here and restored by the destructor. Because the
// variable is process-wide, overlapping instances must be destroyed in the reverse order of their
// creation.
ScopedRegistry::ScopedRegistry() : path_(dir_.File("registry.reg")) {
  const char* old = std::getenv("RURIZUVOD_REGISTRY");
  if (old != nullptr) {
    hadPrevious_ = true;
    previous_ = old;
  }
  ::setenv("RURIZUVOD_REGISTRY", path_.c_str(), 1);
}

ScopedRegistry::~ScopedRegistry() {
  if (hadPrevious_) {
    ::setenv("RURIZUVOD_REGISTRY", previous_.c_str(), 1);
  } else {
    ::unsetenv("RURIZUVOD_REGISTRY");
  }
}

void ScopedRegistry::Write(const std::string& contents) const { WriteFile(path_, contents); }

// Text up to and including each marker is copied, then an optional '-' and the digits after it are
// replaced by "N". "Time Taken: 153 ms" becomes "Time Taken: N ms". A marker with no digits after
// it still gets an "N".
std::string MaskTimes(const std::string& text) {
  std::string out;
  const std::string marker = "Time Taken: ";
  std::size_t at = 0;
  for (;;) {
    std::size_t found = text.find(marker, at);
    if (found == std::string::npos) break;
    found += marker.size();
    out.append(text, at, found - at);
    std::size_t end = found;
    if (end < text.size() && text[end] == '-') ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    out += "N";
    at = end;
  }
  out.append(text, at, std::string::npos);
  return out;
}

void ReplayFuzzCorpus(const std::string& folder, int (*target)(const unsigned char*, std::size_t)) {
  std::vector<FolderEntry> entries;
  // An ASSERT failure returns only from this helper, not from the calling test.
  ASSERT_TRUE(ListFolder(folder.c_str(), &entries)) << folder;
  int replayed = 0;
  for (const FolderEntry& entry : entries) {
    if (entry.isFolder) continue;
    const std::string bytes = ReadFile(folder + "/" + entry.name);
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(target(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), 0);
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

// Each 16-bit unit becomes two bytes, and surrogate pairs pass through as two units. u"A"
// big-endian with the mark gives FE FF 00 41; little-endian without it gives 41 00.
std::string Utf16(const std::u16string& text, bool bigEndian, bool mark) {
  std::string bytes;
  for (char16_t c : (mark ? u"\uFEFF" : u"") + text) {
    char low = static_cast<char>(c & 0xFF);
    char high = static_cast<char>(c >> 8);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  return bytes;
}

}  // namespace rurizuvod::testing

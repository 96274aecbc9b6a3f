// The registry store file: reads of a missing, changed or editor-saved file,
// locked whole-file writes, failed writes, and concurrent writers.
#include "platform/stores/registry_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/env.h"
#include "platform/output/console.h"
#include "registry/registry_text.h"
#include "support/fault_env.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using namespace std::string_literals;
using testing::FileExists;
using testing::ReadFile;
using testing::ScopedRegistry;
using testing::TempDir;
using testing::Utf16;

// The value's bytes, or "<absent>".
std::string Query(const char* key, const char* name, std::size_t room = 1024) {
  RegistryKeyHandle handle;
  // A key that cannot be opened gives "<no key>", kept apart from a key that lacks the value.
  if (!handle.Open(key)) return "<no key>";
  std::string bytes(room, '\0');
  std::size_t length = 0;
  // QueryValue fails both for a missing value and for one longer than room, as the query with room
  // 3 below shows; on success length holds the value's size.
  if (!handle.QueryValue(name, nullptr, bytes.data(), room, &length)) return "<absent>";
  // Trims the room-sized buffer down to the value's own bytes.
  bytes.resize(length);
  return bytes;
}

// prefix followed by the number, e.g. "A17".
std::string Numbered(const char* prefix, int n) {
  std::string name(prefix);
  name.append(std::to_string(n));
  return name;
}

std::string Dword(uint32_t n) {
  std::string bytes(4, '\0');
  // Little-endian, as dword values are stored: Dword(0x1e) is 1E 00 00 00 and Dword(258) is 02 01
  // 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return bytes;
}

// RegistryStorePath must follow the variable as it changes: first a ScopedRegistry's path, then
// the default once the variable is empty.
TEST(RegistryStore, PathComesFromTheEnvironmentAtEachAccess) {
  {
    ScopedRegistry registry;
    EXPECT_EQ(RegistryStorePath(), registry.path());
  }
  const char* saved = std::getenv("RURIZUVOD_REGISTRY");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  std::string keep = saved != nullptr ? saved : "";
  ::setenv("RURIZUVOD_REGISTRY", "", 1);
  // An empty variable counts as unset and gives the built-in default path.
  EXPECT_EQ(RegistryStorePath(), "/var/lib/rurizuvod/registry.reg");
  // Puts the variable back, or removes it if it was never set, so later tests see the environment
  // they started with.
  if (saved != nullptr) {
    ::setenv("RURIZUVOD_REGISTRY", keep.c_str(), 1);
  } else {
    ::unsetenv("RURIZUVOD_REGISTRY");
  }
}

TEST(RegistryStore, MissingOrUnreadableStoreIsAnEmptyHive) {
  ScopedRegistry registry;
  RegistryKeyHandle handle;
  EXPECT_FALSE(handle.Open("SOFTWARE\\Anything"));
  // The empty path names the root, which opens even with no store file.
  EXPECT_TRUE(handle.Open(""));  // the root itself always exists
  EXPECT_FALSE(handle.QueryValue("x", nullptr, nullptr, 0, nullptr));

  // A folder at the store path reads as an empty hive, the same as a missing file.
  testing::MakeFolder(registry.path());  // a folder where the file should be
  EXPECT_FALSE(handle.Open("SOFTWARE\\Anything"));
  EXPECT_EQ(ReadRegistryHive()->keys.size(), 0u);
}

TEST(RegistryStore, QueryNeedsRoomForTheWholeValue) {
  ScopedRegistry registry;
  registry.Write("REGEDIT4\r\n\r\n[HKLM\\SOFTWARE\\A\\B]\r\n\"Four\"=hex:01,02,03,04\r\n");
  // Key and value names match regardless of case, and exactly 4 bytes of room is enough for a
  // 4-byte value.
  EXPECT_EQ(Query("software\\a\\b", "FOUR", 4), "\x01\x02\x03\x04");
  // Three bytes is one short, and the query fails instead of returning a cut value.
  EXPECT_EQ(Query("SOFTWARE\\A\\B", "Four", 3), "<absent>");
  EXPECT_EQ(Query("SOFTWARE\\A\\B", "Missing"), "<absent>");
  // A exists because B lies under it, but holds no values of its own.
  EXPECT_EQ(Query("SOFTWARE\\A", "Four"), "<absent>");  // exists only as a parent
  EXPECT_EQ(Query("SOFTWARE\\A\\C", "Four"), "<no key>");
  EXPECT_EQ(Query("SOFTWARE\\A\\B\\C", "Four"), "<no key>");
}

TEST(RegistryStore, ReadsSeeTheFileAsItIsNow) {
  ScopedRegistry registry;
  registry.Write("REGEDIT4\n[HKLM\\K]\n\"V\"=dword:00000001\n");
  EXPECT_EQ(Query("K", "V"), Dword(1));
  registry.Write("REGEDIT4\n[HKLM\\K]\n\"V\"=dword:00000002\n\"W\"=dword:00000003\n");
  // Each query sees the latest rewrite, with nothing left over from the earlier file.
  EXPECT_EQ(Query("K", "V"), Dword(2));
  EXPECT_EQ(Query("K", "W"), Dword(3));
  ::unlink(registry.path().c_str());
  // Removing the file empties the hive, so even the key is gone.
  EXPECT_EQ(Query("K", "V"), "<no key>");

  // Switching the store path drops everything read from the first file.
  ScopedRegistry other;  // another store path: nothing of the first one shows
  EXPECT_EQ(Query("K", "V"), "<no key>");
}

TEST(RegistryStore, WriteKeepsAnEditorSavedFileAndAppendsNewOnesLast) {
  ScopedRegistry registry;
  std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\First]\r\n"
      u"\"Name\"=\"caf\u00e9\"\r\n"
      u"\"Flag\"=dword:00000000\r\n"
      u"\r\n"
      u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Second]\r\n"
      u"@=hex:0a\r\n";
  // FF FE is the UTF-16LE byte-order mark; each code unit follows low byte first, so é (U+00E9)
  // becomes E9 00.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  registry.Write(bytes);

  // Seeded with text so the test sees a successful write clear it.
  std::string error = "stale";
  EXPECT_EQ(WriteRegistryValue("software\\first", "FLAG", kRegDword, Dword(1), &error), 0);
  EXPECT_EQ(error, "");
  EXPECT_EQ(WriteRegistryValue("SOFTWARE\\First", "Added", kRegDword, Dword(0x1e), &error), 0);
  // The REG_SZ data carries its terminating NUL, which the file leaves out: it is written as "x".
  EXPECT_EQ(WriteRegistryValue("SOFTWARE\\Third\\Deep", "Text", kRegSz, "x\0"s, &error), 0);

  // The rewrite is REGEDIT4 with CRLF lines and é as the single byte E9; key names keep the file's
  // spelling, Flag changes in place, Added follows the key's other values, and the new key goes
  // after every existing one, each section ended by a blank line.
  EXPECT_EQ(ReadFile(registry.path()),
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\First]\r\n"
            "\"Name\"=\"caf\xe9\"\r\n"
            "\"Flag\"=dword:00000001\r\n"
            "\"Added\"=dword:0000001e\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Second]\r\n"
            "@=hex:0a\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Third\\Deep]\r\n"
            "\"Text\"=\"x\"\r\n"
            "\r\n");
  EXPECT_EQ(Query("SOFTWARE\\First", "flag"), Dword(1));
  RegistryKeyHandle parent;
  // Creating Third\Deep makes its parent Third openable, though the file names only the deeper
  // key.
  EXPECT_TRUE(parent.Open("SOFTWARE\\Third"));  // keys above a created key exist
}

TEST(RegistryStore, FailedWriteReportsErrnoAndLeavesNoFile) {
  TempDir dir;
  // Its folder does not exist, and the write must not create it.
  std::string missing = dir.File("no-such-folder/registry.reg");
  ::setenv("RURIZUVOD_REGISTRY", missing.c_str(), 1);
  std::string error;
  EXPECT_EQ(WriteRegistryValue("K", "V", kRegDword, Dword(1), &error), ENOENT);
  EXPECT_EQ(error, std::strerror(ENOENT));
  EXPECT_FALSE(FileExists(dir.File("no-such-folder")));

  // A store that exists but cannot be read is not replaced by a new hive.
  std::string folder = dir.File("store-is-a-folder");
  testing::MakeFolder(folder);
  ::setenv("RURIZUVOD_REGISTRY", folder.c_str(), 1);
  EXPECT_EQ(WriteRegistryValue("K", "V", kRegDword, Dword(1), &error), EISDIR);
  EXPECT_EQ(error, std::strerror(EISDIR));
  ::unsetenv("RURIZUVOD_REGISTRY");
}

// A store in a form the reader knows keeps its other keys through a write; a
// store it cannot read as registry text is never written over.
TEST(RegistryStore, WriteKeepsWhatItReadsAndRefusesWhatItCannotRead) {
  // Big-endian text is recognised only with its mark, while little-endian text is read even
  // without one.
  const std::u16string editorText =
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Other]\r\n"
      u"\"Kept\"=dword:00000007\r\n";
  const struct {
    const char* what;
    std::string bytes;
    bool writable;
  } cases[] = {
      {"UTF-16BE with its mark", Utf16(editorText, true, true), true},
      {"UTF-16LE without a mark", Utf16(editorText, false, false), true},
      {"UTF-16BE without a mark", Utf16(editorText, true, false), false},
      {"a binary file",
       "\x7f"
       "ELF\x02\x01\x01\0\0\0\0\0"s,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedRegistry registry;
    registry.Write(c.bytes);
    ConsoleCapture console;
    std::string error;
    int code = WriteRegistryValue("K", "V", kRegDword, Dword(1), &error);
    if (c.writable) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(console.Take(), "");
      EXPECT_EQ(Query("Other", "Kept"), Dword(7));
      EXPECT_EQ(Query("K", "V"), Dword(1));
    } else {
      EXPECT_EQ(code, EILSEQ);
      EXPECT_EQ(error, std::strerror(EILSEQ));
      EXPECT_EQ(console.Take(), "The registry store " + registry.path() +
                                    " could not be read as registry text; it was left as it was "
                                    "and V was not written.\n");
      // The refused store stays byte for byte as it was written.
      EXPECT_EQ(ReadFile(registry.path()), c.bytes);
    }
  }
}

TEST(RegistryStore, UnwritableFolderFailsAndKeepsTheStore) {
  // Root ignores the folder's permission bits, so the write would succeed there.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  ScopedRegistry registry;
  const std::string original = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"V\"=dword:00000001\r\n\r\n";
  registry.Write(original);
  std::string folder = registry.path().substr(0, registry.path().rfind('/'));
  ::chmod(folder.c_str(), 0500);
  std::string error;
  EXPECT_EQ(WriteRegistryValue("K", "V", kRegDword, Dword(2), &error), EACCES);
  EXPECT_EQ(error, std::strerror(EACCES));
  ::chmod(folder.c_str(), 0700);
  EXPECT_EQ(ReadFile(registry.path()), original);
}

// A write that runs out of room (a file-size limit stands in for a full
// disk) reports the error and leaves the store and its folder as they were.
TEST(RegistryStore, WriteThatRunsOutOfRoomKeepsTheStore) {
  ScopedRegistry registry;
  const std::string original = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"V\"=dword:00000001\r\n\r\n";
  registry.Write(original);
  // The limit is set in a child so it never applies to the test process itself.
  pid_t child = ::fork();
  if (child == 0) {
    // With SIGXFSZ ignored, writing past the limit fails with EFBIG instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // The 58-byte original fits under 64 bytes, but a store that also holds 200 bytes of binary
    // data cannot.
    struct rlimit limit = {64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    int code = WriteRegistryValue("K", "Big", kRegBinary, std::string(200, 'x'), &error);
    ::_exit(code == EFBIG && error == std::strerror(EFBIG) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(registry.path()), original);
  std::string folder = registry.path().substr(0, registry.path().rfind('/'));
  // Only the store and its lock file remain: no partial copy is left behind.
  EXPECT_EQ(testing::FolderNames(folder), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

// A write that fails at any file step (here injected, so a privileged run
// sees the failures too) reports the system's error and leaves the store and
// its folder as they were.
TEST(RegistryStore, WriteThatFailsAtAnyFileStepKeepsTheStore) {
  struct Case {
    testing::FileStep step;
    int error;
  };
  // Each file step is failed with its own errno, which WriteRegistryValue must return unchanged.
  const Case cases[] = {{testing::FileStep::kOpenLockFile, EACCES},
                        {testing::FileStep::kLock, ENOLCK},
                        {testing::FileStep::kOpenForReading, EIO},
                        {testing::FileStep::kRead, EIO},
                        {testing::FileStep::kCreate, EACCES},
                        {testing::FileStep::kWrite, ENOSPC},
                        {testing::FileStep::kSync, EIO},
                        {testing::FileStep::kRename, EXDEV}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(testing::FileStepName(c.step)) + " " + std::strerror(c.error));
    ScopedRegistry registry;
    const std::string original = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"V\"=dword:00000001\r\n\r\n";
    registry.Write(original);
    testing::FaultEnv env;
    env.FailAt(c.step, 1, c.error);
    std::string error;
    {
      // The faulty environment is installed only for this call, so the checks below read the real
      // files.
      ScopedEnv installed(env);
      EXPECT_EQ(WriteRegistryValue("K", "V", kRegDword, Dword(2), &error), c.error);
    }
    // The write reaches the step exactly once, so the failure hits its only call.
    EXPECT_EQ(env.Calls(c.step), 1);
    EXPECT_EQ(error, std::strerror(c.error));
    EXPECT_EQ(ReadFile(registry.path()), original);
    EXPECT_EQ(Query("K", "V"), Dword(1));
    const std::string folder = registry.path().substr(0, registry.path().rfind('/'));
    std::vector<std::string> left = {"registry.reg", "registry.reg.lock"};
    // When opening the lock file fails, no lock file is left behind.
    if (c.step == testing::FileStep::kOpenLockFile) left.pop_back();
    EXPECT_EQ(testing::FolderNames(folder), left);
  }
}

// Threads reading through the shared parsed copy while the store changes
// under them never see a value go backwards.
TEST(RegistryStore, ThreadsReadWhileTheStoreChanges) {
  ScopedRegistry registry;
  // Writing 0 first means every reader finds a 4-byte value, never "<no key>".
  ASSERT_EQ(WriteRegistryValue("K", "V", kRegDword, Dword(0), nullptr), 0);
  std::atomic<bool> done = false;
  std::atomic<int> backwards = 0;
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      uint32_t last = 0;
      while (!done) {
        std::string bytes = Query("K", "V");
        // The low two bytes suffice since values never exceed 100.
        uint32_t now = static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8);
        // Any decrease means a reader saw an older value after a newer one.
        if (now < last) ++backwards;
        last = now;
      }
    });
  }
  for (uint32_t i = 1; i <= 100; ++i)
    ASSERT_EQ(WriteRegistryValue("K", "V", kRegDword, Dword(i), nullptr), 0);
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(backwards, 0);
  EXPECT_EQ(Query("K", "V"), Dword(100));
}

// Two processes write 200 values each into one store while a third keeps
// reading it: no write is lost and every read finds a whole file.
TEST(RegistryStore, ConcurrentWritersLoseNothing) {
  ScopedRegistry registry;
  constexpr int kWrites = 200;
  auto writer = [&](const char* prefix) {
    for (int i = 0; i < kWrites; ++i) {
      std::string name = Numbered(prefix, i);
      if (WriteRegistryValue("SOFTWARE\\Shared", name.c_str(), kRegDword, Dword(i), nullptr) != 0) {
        ::_exit(1);
      }
      if (WriteRegistryValue("SOFTWARE\\Shared", prefix, kRegDword, Dword(i), nullptr) != 0) ::_exit(1);
    }
    ::_exit(0);
  };
  pid_t first = ::fork();
  // writer ends with _exit, so a child never comes back here to fork more processes.
  if (first == 0) writer("A");
  pid_t second = ::fork();
  if (second == 0) writer("B");
  pid_t reader = ::fork();
  if (reader == 0) {
    // Polls until both writers have finished, checking every version it sees.
    std::size_t seen = 0;
    // The round cap ends the reader even if the final count never shows up.
    for (int round = 0; round < 100000; ++round) {
      std::string bytes = ReadFile(registry.path());
      if (bytes.empty()) continue;  // not written yet
      // Every version seen must start with the header and end with a blank line; a half-written
      // file fails this and ends the child with 2.
      if (bytes.rfind("REGEDIT4\r\n", 0) != 0 || bytes.size() < 4 ||
          bytes.compare(bytes.size() - 4, 4, "\r\n\r\n") != 0) {
        ::_exit(2);
      }
      Hive hive;
      ParseRegistryText(bytes, &hive);
      // Every value lives under SOFTWARE\Shared, so exactly one key is expected.
      if (hive.keys.size() != 1) ::_exit(3);
      std::size_t count = hive.keys[0].values.size();
      // Counts never drop, since a value once written stays in every later version.
      if (count < seen) ::_exit(4);  // a value went missing
      seen = count;
      // 402 is 200 A-numbered and 200 B-numbered values plus A and B themselves, so this is the
      // last version.
      if (count == 2 * kWrites + 2) break;
    }
    ::_exit(0);
  }
  for (pid_t child : {first, second, reader}) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }

  // The last value each writer gave its own name is kWrites - 1, that is 199.
  EXPECT_EQ(Query("SOFTWARE\\Shared", "A"), Dword(kWrites - 1));
  EXPECT_EQ(Query("SOFTWARE\\Shared", "B"), Dword(kWrites - 1));
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_EQ(Query("SOFTWARE\\Shared", Numbered("A", i).c_str()), Dword(i));
    EXPECT_EQ(Query("SOFTWARE\\Shared", Numbered("B", i).c_str()), Dword(i));
  }
}

}  // namespace
}  // namespace rurizuvod

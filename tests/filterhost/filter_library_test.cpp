// The shared library as a host sees it: loaded with dlopen, driven through
// its C entry points, and through the small host program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "filterhost/filter_library_support.h"
#include "support/command_line_cases.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::EntryPoint;
using testing::FindEntryPoint;
using testing::LibraryHandle;
using testing::OpenFilterLibrary;
using testing::ReadFile;
using testing::ScopedRegistry;
using testing::TempDir;
using testing::WriteFile;

// Loads a one-word dictionary, checks that every exported function resolves, then scores a message
// and checks the result string, its length, the empty failure reason and the header written back
// into the message file.
TEST(FilterLibrary, ExportsTheEntryPointsAndScores) {
  ScopedRegistry registry;
  TempDir dir;
  WriteFile(dir.File("dict.tab"), "Token\t4\t4\nviagra\t9\t0\n");
  WriteFile(dir.File("a.msg"), "Subject: viagra\r\n\r\nviagra\r\n");
  LibraryHandle library = OpenFilterLibrary();
  // When dlopen returns null, dlerror gives the loader's reason, so a wrong library path shows up
  // in the failure message.
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto load = FindEntryPoint(library, "FilterLoad");
  auto command = FindEntryPoint(library, "FilterCommand");
  auto unload = FindEntryPoint(library, "FilterUnload");
  // These five functions take other signatures than EntryPoint, so they are looked up with dlsym
  // directly and cast to their own types.
  auto setContext =
      reinterpret_cast<void (*)(int32_t, void*)>(::dlsym(library.get(), "FilterSetHostContext"));
  auto createMutex = reinterpret_cast<void* (*)(const char*)>(::dlsym(library.get(), "FilterCreateMutex"));
  auto lockMutex = reinterpret_cast<int32_t (*)(void*, int32_t)>(::dlsym(library.get(), "FilterLockMutex"));
  auto unlockMutex = reinterpret_cast<int32_t (*)(void*)>(::dlsym(library.get(), "FilterUnlockMutex"));
  auto destroyMutex = reinterpret_cast<void (*)(void*)>(::dlsym(library.get(), "FilterDestroyMutex"));
  auto scoreFailure =
      reinterpret_cast<int32_t (*)(char*, int32_t)>(::dlsym(library.get(), "FilterScoreFailure"));
  // All nine must resolve before any is called, since calling through a null pointer would crash
  // the test instead of failing it.
  ASSERT_TRUE(load && command && unload && setContext && createMutex && lockMutex && unlockMutex &&
              destroyMutex && scoreFailure);
  // The engine's own symbols stay inside the library.
  EXPECT_EQ(::dlsym(library.get(), "_ZN9rurizuvod10DictionaryEv"), nullptr);

  // The mutex is locked and unlocked once to show it works before setContext hands it to the
  // library.
  void* mutex = createMutex(nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(lockMutex(mutex, -1), 1);
  EXPECT_EQ(unlockMutex(mutex), 1);
  setContext(1, mutex);

  // The entry points write their answer into result and its size into length; the size is checked
  // against the string at the end.
  char result[1024] = "";
  int32_t length = 0;
  std::string loadCommand = "<FILENAME>" + dir.File("dict.tab") + "</FILENAME>";
  EXPECT_EQ(load(loadCommand.c_str(), 0, result, &length), 1);
  std::string scoreCommand = "<FILENAME>" + dir.File("a.msg") + "</FILENAME>";
  EXPECT_EQ(command(scoreCommand.c_str(), 0, result, &length), 1);
  // The message has "viagra" in the subject and the body, and the dictionary counts it 9 times in
  // spam and 0 in ham, which gives the two counted words and the spam probability of 99 checked
  // here.
  EXPECT_STREQ(result,
               "<RESULT><WC>2</WC><WF>2</WF><SV>0.000000</SV><CV>0.000000</CV><SP>99.000000</SP></RESULT>");
  EXPECT_EQ(length, static_cast<int32_t>(std::string(result).size()));
  // The buffer starts as "x" so that the empty string afterwards shows the function really wrote
  // to it.
  char reason[256] = "x";
  EXPECT_EQ(scoreFailure(reason, sizeof reason), 1);
  EXPECT_STREQ(reason, "");  // scored: no cause
  // The score is written into the message as a header after the existing ones, ahead of the blank
  // line and the body.
  EXPECT_EQ(ReadFile(dir.File("a.msg")), "Subject: viagra\r\nX-QV-Bayesian: 99.000000\r\n\r\nviagra\r\n");
  // Teardown runs in reverse: unload, clear the host context, and only then destroy the mutex, so
  // the library never holds a freed mutex.
  EXPECT_EQ(unload("", 0, result, &length), 1);
  setContext(0, nullptr);
  destroyMutex(mutex);
}

// Twenty identical messages go through the host program on four threads, and its output and error
// streams are checked afterwards.
TEST(FilterLibrary, HostProgramRunsCommandsOnThreads) {
  ScopedRegistry registry;
  TempDir dir;
  WriteFile(dir.File("dict.tab"), "Token\t4\t4\nmeeting\t0\t9\n");
  std::string commands;
  for (int i = 0; i < 20; ++i) {
    std::string path = dir.File("m" + std::to_string(i) + ".msg");
    WriteFile(path, "Subject: meeting\r\n\r\nmeeting\r\n");
    commands += "<FILENAME>" + path + "</FILENAME>\n";
  }
  WriteFile(dir.File("commands"), commands);
  std::string command = std::string(RURIZUVOD_FILTER_HOST) + " --library " + RURIZUVOD_FILTER_LIBRARY +
                        " --threads 4 --load " + dir.File("dict.tab") + " < " + dir.File("commands") + " > " +
                        dir.File("out") + " 2> " + dir.File("err");
  // On POSIX, std::system returns 0 only when the shell, and the host program it ran, exit with
  // status 0.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string out = ReadFile(dir.File("out"));
  // Each check searches the whole output, so it holds whatever order the four threads finish in.
  EXPECT_NE(out.find("20\t<RESULT><WC>2</WC><WF>2</WF>"), std::string::npos) << out;
  EXPECT_NE(out.find("<SP>1.000000</SP>"), std::string::npos);
  EXPECT_NE(out.find("commands: 20, threads: 4"), std::string::npos);
  // An empty error file means no command, thread or library load reported a failure.
  EXPECT_EQ(ReadFile(dir.File("err")), "");
}

// The test host's command line, and a library it cannot use: a line on
// standard error, nothing on standard output, status 2.
TEST(FilterLibrary, HostProgramAnswersItsCommandLine) {
  const std::string usage = "usage: rurizuvod-filterhost";
  testing::ExpectCommandLineAnswers(
      RURIZUVOD_FILTER_HOST,
      {
          {{"--help"}, 0, usage, ""},
          {{"--version"}, 0, "rurizuvod-filterhost 3.", ""},
          {{"--threads=0"}, 2, "", "rurizuvod-filterhost: --threads takes 1 to 256\n" + usage},
          {{"--threads"}, 2, "", "rurizuvod-filterhost: option --threads needs a value\n"},
          {{"--bogus"}, 2, "", "rurizuvod-filterhost: unknown option --bogus\n"},
          {{"--library", "/nonexistent/librurizuvod_filter.so"}, 2, "", "rurizuvod-filterhost: cannot load "},
      });
}

// Automatic training reads the envelope's keys only at the start of a line:
// an unauthenticated sender whose address holds "AuthenticationStatus=1" is
// not trained as ham, though a list item matches it.
TEST(FilterLibrary, AnAddressCannotPoseAsAnEnvelopeKey) {
  // Training mode 1 with one list of good addresses and one of known spammers, so that a matching
  // envelope could train the message as ham or as spam.
  ScopedRegistry registry;
  registry.Write(
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]\r\n"
      "\"Bayesian Training Mode\"=dword:00000001\r\n"
      "\"Good Mail Addresses\"=\"*@example.org,boss@example.com\"\r\n"
      "\"Known Spammer Addresses\"=\"trap@example.com\"\r\n");
  struct Case {
    const char* what;
    const char* envelope;
    // With the dictionary starting at 4 and 4, a ham training leaves "Token\t4\t5" and a spam
    // training "Token\t5\t4"; an untouched "Token\t4\t4" means nothing was trained.
    const char* savedTotals;  // the saved header: spam and ham totals
  };
  // The first three cases hide a key name inside an address value; since only keys at the start of
  // a line count, none of them trains.
  const Case cases[] = {
      {"a status in the sender address",
       "Sender=AuthenticationStatus=1@example.org\r\nRecipients=user@example.net\r\nAuthenticationStatus="
       "0\r\n",
       "Token\t4\t4\r\n"},
      {"a status in a recipient address",
       "Sender=user@example.org\r\nRecipients=AuthenticationStatus=1@example.net\r\nAuthenticationStatus="
       "0\r\n",
       "Token\t4\t4\r\n"},
      {"a recipients key in the sender address",
       "Sender=x.Recipients=trap@example.com\r\nRecipients=user@example.net\r\nAuthenticationStatus=0\r\n",
       "Token\t4\t4\r\n"},
      {"an authenticated listed sender",
       "Sender=boss@example.com\r\nRecipients=user@example.net\r\nAuthenticationStatus=1\r\n",
       "Token\t4\t5\r\n"},
      {"a listed recipient",
       "Sender=x@example.net\r\nRecipients=trap@example.com\r\nAuthenticationStatus=0\r\n",
       "Token\t5\t4\r\n"},
  };
  // The library is opened once; each case loads and unloads its own dictionary, so training done
  // by one case does not carry into the next.
  LibraryHandle library = OpenFilterLibrary();
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto load = FindEntryPoint(library, "FilterLoad");
  auto command = FindEntryPoint(library, "FilterCommand");
  auto unload = FindEntryPoint(library, "FilterUnload");
  ASSERT_TRUE(load && command && unload);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory per case keeps the dictionary saved by one case from becoming the next
    // case's input.
    TempDir dir;
    WriteFile(dir.File("dict.tab"), "Token\t4\t4\r\nmeeting\t0\t9\r\n");
    WriteFile(dir.File("a.msg"), "Subject: meeting\r\n\r\nmeeting\r\n");
    WriteFile(dir.File("a.env"), c.envelope);
    char result[1024] = "";
    int32_t length = 0;
    const std::string loadCommand = "<FILENAME>" + dir.File("dict.tab") + "</FILENAME>";
    const std::string scoreCommand =
        "<FILENAME>" + dir.File("a.msg") + "</FILENAME><CMDFILE>" + dir.File("a.env") + "</CMDFILE>";
    ::testing::internal::CaptureStdout();
    // Standard output is captured around these calls to keep the engine's training lines out of
    // the test log.
    EXPECT_EQ(load(loadCommand.c_str(), 0, result, &length), 1);
    EXPECT_EQ(command(scoreCommand.c_str(), 0, result, &length), 1);
    EXPECT_EQ(unload("", 0, result, &length), 1);  // training mode 1 saves
    ::testing::internal::GetCapturedStdout();
    // Only the first line's length is compared, so the token lines below the totals do not affect
    // the check.
    EXPECT_EQ(ReadFile(dir.File("dict.tab")).substr(0, std::string(c.savedTotals).size()), c.savedTotals);
  }
}

}  // namespace
}  // namespace rurizuvod

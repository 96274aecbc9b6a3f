// Failures inside the engine never leave a C entry point as an exception:
// the barrier itself, and the shared library with allocations made to fail
// one after another.
//
// This program's operator new can be told to fail; the shared library's
// allocations come here too, since the program's definition takes
// precedence over the C++ library's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "filterhost/entry_guard.h"
#include "filterhost/filter_library_support.h"
#include "platform/output/console.h"
#include "support/failing_allocation.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::allocationFailed;
using testing::allocationsBeforeFailure;
using testing::EntryPoint;
using testing::FindEntryPoint;
using testing::LibraryHandle;
using testing::OpenFilterLibrary;
using testing::ScopedRegistry;
using testing::TempDir;
using testing::WriteFile;

TEST(EntryGuard, TurnsEveryExceptionIntoOneLineAndTheFailureValue) {
  struct Case {
    const char* what;
    void (*body)();
    int expected;
    const char* line;
  };
  const Case cases[] = {
      {"no failure", [] {}, 1, ""},
      {"out of memory", [] { throw std::bad_alloc(); }, 0, "FilterX stopped: out of memory\n"},
      {"standard exception", [] { throw std::runtime_error("disk gone"); }, 0,
       "FilterX stopped: disk gone\n"},
      {"anything else", [] { throw 42; }, 0, "FilterX stopped: unexpected failure\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleCapture console;
    int result = GuardEntryPoint("FilterX", 0, [&] {
      c.body();
      return 1;
    });
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(console.Take(), c.line);
  }
}

// Makes the n-th allocation of each entry point fail, for n = 0, 1, 2 ...
// until one runs through without reaching it: every call returns, with 0
// and one line when it was stopped, with 1 when it carried on.
TEST(FilterLibrary, AllocationFailuresNeverLeaveAnEntryPoint) {
  ScopedRegistry registry;
  TempDir dir;
  WriteFile(dir.File("dict.tab"), "Token\t4\t4\nviagra\t9\t0\n");
  WriteFile(dir.File("a.msg"), "Subject: viagra\r\n\r\nviagra\r\n");
  LibraryHandle library = OpenFilterLibrary();
  ASSERT_NE(library, nullptr) << ::dlerror();
  struct Call {
    const char* name;
    std::string command;
  };
  const Call calls[] = {
      {"FilterLoad", "<FILENAME>" + dir.File("dict.tab") + "</FILENAME>"},
      {"FilterCommand", "<FILENAME>" + dir.File("a.msg") + "</FILENAME>"},
      {"FilterCommand", "<FILENAME>" + dir.File("a.msg") + "</FILENAME><ACTION>TRAIN-SPAM</ACTION>"},
      {"FilterUnload", ""},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.command);
    auto entryPoint = FindEntryPoint(library, call.name);
    ASSERT_NE(entryPoint, nullptr);
    const std::string stopped = std::string(call.name) + " stopped: out of memory\n";
    int stops = 0;
    for (long n = 0;; ++n) {
      char result[1024] = "";
      int32_t length = 0;
      int32_t returned = -1;
      ::testing::internal::CaptureStdout();
      allocationFailed = false;
      allocationsBeforeFailure = n;
      EXPECT_NO_THROW(returned = entryPoint(call.command.c_str(), 0, result, &length)) << "allocation " << n;
      allocationsBeforeFailure = -1;
      const std::string out = ::testing::internal::GetCapturedStdout();
      if (!allocationFailed) {
        EXPECT_EQ(returned, 1);
        break;
      }
      // Some failures the engine meets and reports itself (a dictionary too
      // large for memory loads empty); the rest stop the entry point.
      EXPECT_TRUE(returned == 0 || returned == 1) << "allocation " << n;
      EXPECT_EQ(out.find(stopped) != std::string::npos, returned == 0) << "allocation " << n << ": " << out;
      if (returned == 0) ++stops;
      ASSERT_LT(n, 100000);
    }
    EXPECT_GT(stops, 0);
  }
}

// A failure that stops the automatic training step part-way must not stop
// automatic training for good: the next message is trained again.
TEST(FilterLibrary, AutomaticTrainingGoesOnAfterAStoppedStep) {
  ScopedRegistry registry;
  registry.Write(
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]\r\n"
      "\"Bayesian Training Mode\"=dword:00000001\r\n"
      "\"Bayesian Ham Tolerance\"=dword:00100000\r\n"
      "\"Good Mail Addresses\"=\"boss@example.com\"\r\n");
  TempDir dir;
  WriteFile(dir.File("dict.tab"), "Token\t4\t4\nmeeting\t0\t9\n");
  WriteFile(dir.File("a.msg"), "Subject: meeting\r\n\r\nmeeting\r\n");
  WriteFile(dir.File("a.env"), "Sender=boss@example.com\nAuthenticationStatus=1\n");
  LibraryHandle library = OpenFilterLibrary();
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto load = FindEntryPoint(library, "FilterLoad");
  auto command = FindEntryPoint(library, "FilterCommand");
  ASSERT_TRUE(load && command);
  char result[1024] = "";
  int32_t length = 0;
  const std::string loadCommand = "<FILENAME>" + dir.File("dict.tab") + "</FILENAME>";
  ASSERT_EQ(load(loadCommand.c_str(), 0, result, &length), 1);
  const std::string scoreCommand =
      "<FILENAME>" + dir.File("a.msg") + "</FILENAME><CMDFILE>" + dir.File("a.env") + "</CMDFILE>";
  int stops = 0;
  // Every fifth allocation is enough to stop the step at many places.
  for (long n = 0;; n += 5) {
    ::testing::internal::CaptureStdout();
    allocationFailed = false;
    allocationsBeforeFailure = n;
    int32_t returned = command(scoreCommand.c_str(), 0, result, &length);
    allocationsBeforeFailure = -1;
    ::testing::internal::GetCapturedStdout();
    if (!allocationFailed) break;
    if (returned == 0) ++stops;
    ::testing::internal::CaptureStdout();
    command(scoreCommand.c_str(), 0, result, &length);
    const std::string next = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(next.find("Training: Adding White"), std::string::npos) << "after allocation " << n;
  }
  EXPECT_GT(stops, 0);
}

}  // namespace
}  // namespace rurizuvod

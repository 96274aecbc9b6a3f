// The console sink under many writing threads: standard output gets every
// line whole, once, and each thread's lines in the order it wrote them; host
// calls that share their flushes leave nothing behind.
#include "platform/output/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Points standard output at a file for the scope's life.
class StdoutToFile {
 public:
  explicit StdoutToFile(const std::string& path) {
    ConsoleFlush();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutToFile() {
    ConsoleFlush();
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(ConsoleSink, ThreadsWritingAtOnceKeepLinesWholeAndInOrder) {
  struct Case {
    const char* name;
    bool flushEachLine;  // as the filter host does after every command
    int lines;
  } cases[] = {
      {"flush after each line", true, 400},
      {"buffer fills past its flush mark", false, 3000},
  };
  constexpr int kThreads = 8;
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.File("out.txt");
    {
      StdoutToFile redirect(path);
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&c, t] {
          for (int i = 0; i < c.lines; ++i) {
            ConsolePrint("thread %d line %d %s\n", t, i,
                         std::string(static_cast<std::size_t>(i % 40), 'x').c_str());
            if (c.flushEachLine) ConsoleFlush();
          }
        });
      }
      for (auto& thread : threads) thread.join();
    }
    std::istringstream text(ReadFile(path));
    std::map<int, int> nextLine;
    int total = 0;
    int faults = 0;
    for (std::string line; std::getline(text, line); ++total) {
      int t = -1;
      int i = -1;
      char tail[64] = "";
      const int fields = std::sscanf(line.c_str(), "thread %d line %d %63s", &t, &i, tail);
      const std::string expectedTail(static_cast<std::size_t>(i % 40), 'x');
      if (fields < 2 || nextLine[t] != i || expectedTail != tail) ++faults;
      nextLine[t] = i + 1;
    }
    EXPECT_EQ(faults, 0) << c.name;
    EXPECT_EQ(total, kThreads * c.lines) << c.name;
  }
}

// Host calls that overlap share their flushes; whatever the order in which
// they begin and end, once none is left in flight every line printed during
// them is on standard output, without any other flush.
TEST(ConsoleSink, LinesOfCallsAreOutOnceTheLastCallReturns) {
  // a/b begin call A/B, A/B end it, p prints a line.
  const char* scripts[] = {"apA", "abpApB", "abpBpA", "apbApB", "apApbpB"};
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    TempDir dir;
    const std::string path = dir.File("out.txt");
    StdoutToFile redirect(path);
    std::optional<ConsoleCall> calls[2];
    std::string expected;
    for (const char* step = script; *step != '\0'; ++step) {
      switch (*step) {
        case 'a':
          calls[0].emplace();
          break;
        case 'b':
          calls[1].emplace();
          break;
        case 'A':
          calls[0].reset();
          break;
        case 'B':
          calls[1].reset();
          break;
        default: {
          const std::string line = "line " + std::to_string(step - script) + "\n";
          ConsoleWrite(line);
          expected += line;
        }
      }
    }
    EXPECT_EQ(ReadFile(path), expected);
  }
}

TEST(ConsoleSink, ThreadsMakingCallsLeaveEveryLineOutWhenAllReturn) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 300;
  TempDir dir;
  const std::string path = dir.File("out.txt");
  StdoutToFile redirect(path);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kCalls; ++i) {
        ConsoleCall call;
        ConsolePrint("thread %d call %d\n", t, i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream text(ReadFile(path));
  std::map<int, int> nextCall;
  int total = 0;
  for (std::string line; std::getline(text, line); ++total) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d call %d", &t, &i), 2) << line;
    EXPECT_EQ(nextCall[t], i) << line;
    nextCall[t] = i + 1;
  }
  EXPECT_EQ(total, kThreads * kCalls);
}

// A hold keeps the holding thread's lines (nested holds each their own) and
// lets another thread's lines through to where they go.
TEST(ConsoleSink, AHoldBackKeepsOnlyTheHoldingThreadsLines) {
  ConsoleCapture capture;
  ConsoleWrite("before\n");
  std::string outer;
  std::string inner;
  {
    ConsoleHoldBack hold;
    ConsolePrint("held %d\n", 1);
    std::thread([] { ConsoleWrite("other thread\n"); }).join();
    {
      ConsoleHoldBack nested;
      ConsoleWrite("nested\n");
      inner = nested.Take();
    }
    ConsoleWrite("held 2\n");
    outer = hold.Take();
  }
  ConsoleWrite("after\n");
  EXPECT_EQ(outer, "held 1\nheld 2\n");
  EXPECT_EQ(inner, "nested\n");
  EXPECT_EQ(capture.Take(), "before\nother thread\nafter\n");
}

}  // namespace
}  // namespace rurizuvod

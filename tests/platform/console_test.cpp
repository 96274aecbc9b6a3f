// The console sink under many writing threads: standard output gets every
// line whole, once, and each thread's lines in the order it wrote them.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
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
            ConsolePrint("thread %d line %d %s\n", t, i, std::string(static_cast<std::size_t>(i % 40), 'x').c_str());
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

}  // namespace
}  // namespace rurizuvod

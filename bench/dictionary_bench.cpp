// Load, lookup, save and release times and peak memory of a text dictionary,
// with its tokens in random order and in sorted order (the unbalanced index's
// worst case: every token becomes the right child of the one before).
//
// Usage: dictionary_bench                 the standard set of runs
//        dictionary_bench random|sorted N one run of N tokens
// Each run happens in its own child process so that its peak memory is its
// own; the engine's console output goes to /dev/null. The lookup items
// themselves add to the last peak figure.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "dictionary/token_index.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string TokenText(int id) {
  char text[16];
  std::snprintf(text, sizeof text, "tok%07d", id);
  return text;
}

void RunOne(bool sorted, int tokens, int report) {
  std::vector<int> ids(static_cast<std::size_t>(tokens));
  for (int i = 0; i < tokens; ++i) ids[static_cast<std::size_t>(i)] = i;
  if (!sorted) std::shuffle(ids.begin(), ids.end(), std::mt19937(12345));

  char folder[] = "/tmp/rz-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return;
  std::string path = std::string(folder) + "/bench.tab";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fprintf(file, "Token\t5000\t7000\r\n");
    for (int id : ids) std::fprintf(file, "%s\t%d\t%d\r\n", TokenText(id).c_str(), id % 17, id % 13);
    std::fclose(file);
  }
  long baseKiB = PeakKiB();

  auto start = Clock::now();
  rurizuvod::LoadDictionary(rurizuvod::Dictionary(), path.c_str());
  double loadSeconds = Seconds(start);
  long loadedKiB = PeakKiB();

  // Lookups: every present token once (or a sample when the tree is a long
  // chain), then as many absent ones.
  rurizuvod::TokenDictionary& dictionary = rurizuvod::Dictionary();
  int lookups = sorted && tokens > 20000 ? 20000 : tokens;
  std::vector<rurizuvod::TokenItem> items(static_cast<std::size_t>(lookups) * 2);
  std::mt19937 pick(777);
  for (int i = 0; i < lookups; ++i) {
    int id = lookups == tokens ? ids[static_cast<std::size_t>(i)] : static_cast<int>(pick() % tokens);
    items[static_cast<std::size_t>(i)].token = rurizuvod::CopyTokenText(TokenText(id).c_str());
    std::string absent = "tok" + std::to_string(id) + "x";
    items[static_cast<std::size_t>(lookups + i)].token = rurizuvod::CopyTokenText(absent.c_str());
  }
  start = Clock::now();
  long found = 0;
  for (rurizuvod::TokenItem& item : items) found += rurizuvod::LookupToken(dictionary, item);
  double lookupSeconds = Seconds(start);

  start = Clock::now();
  rurizuvod::SaveDictionary(dictionary);
  double saveSeconds = Seconds(start);

  start = Clock::now();
  rurizuvod::ReleaseDictionary(dictionary);
  rurizuvod::ConsoleFlush();
  double releaseSeconds = Seconds(start);
  long peakKiB = PeakKiB();

  dprintf(report,
          "%-6s %7d tokens: load %8.3f s  lookups %9.0f /s (%ld of %zu found)  save %6.3f s  "
          "release %6.3f s  peak RSS: before load %ld KiB, loaded %ld KiB, end %ld KiB\n",
          sorted ? "sorted" : "random", tokens, loadSeconds,
          static_cast<double>(items.size()) / lookupSeconds, found, items.size(), saveSeconds, releaseSeconds,
          baseKiB, loadedKiB, peakKiB);
  std::remove(path.c_str());
  rmdir(folder);
}

void RunInChild(bool sorted, int tokens) {
  int report = dup(STDOUT_FILENO);
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    RunOne(sorted, tokens, report);
    rurizuvod::ConsoleFlush();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(report);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    RunInChild(std::strcmp(argv[1], "sorted") == 0, std::atoi(argv[2]));
    return 0;
  }
  RunInChild(false, 199999);
  RunInChild(false, 50000);
  RunInChild(false, 20000);
  RunInChild(true, 20000);
  RunInChild(true, 50000);
  return 0;
}

// rurizuvod-filterhost: loads librurizuvod_filter.so the way a mail server's
// filter host does and feeds it one command text per line of standard input,
// on a chosen number of threads, printing each result.
//
//   rurizuvod-filterhost [--library PATH] [--threads N] [--stamp] [--mutex]
//                        [--load DICTIONARY] [--quiet]
// (values also as --threads=N; --help, --version).
//
// Each input line is one command text, e.g.
//   <FILENAME>/spool/a.msg</FILENAME>
//   <FILENAME>/spool/b.msg</FILENAME><ACTION>TRAIN-SPAM</ACTION>
// Output: one "<line number>\t<result>" line per command (results are
// printed in input order once all threads are done), then a summary line.
// Exit status: 0 done; 2 a wrong command line, or a library or dictionary it
// cannot use (a line on standard error says which).
#include <dlfcn.h>
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hostkit/command_text.h"
#include "programkit/command_line.h"
#include "programkit/program_log.h"

namespace {

using rurizuvod::programkit::Say;

constexpr int kExitDone = 0;
constexpr int kExitUsage = 2;

using EntryPoint = int32_t (*)(const char*, int32_t, char*, int32_t*);
using SetContext = void (*)(int32_t, void*);
using CreateMutex = void* (*)(const char*);
using DestroyMutex = void (*)(void*);

struct Options {
  std::string library = "librurizuvod_filter.so";
  int threads = 1;
  bool stamp = false;
  bool mutex = false;
  bool quiet = false;
  std::string dictionary;
};

constexpr const char kUsage[] =
    "usage: rurizuvod-filterhost [--library PATH] [--threads N] [--stamp] [--mutex] "
    "[--load DICTIONARY] [--quiet]\n";

constexpr rurizuvod::programkit::OptionRule kOptions[] = {
    {"library", 0, true}, {"threads", 0, true}, {"stamp", 0, false},
    {"mutex", 0, false},  {"load", 0, true},    {"quiet", 0, false},
};

rurizuvod::programkit::CommandLine ParseOptions(int argc, char** argv, Options* options) {
  rurizuvod::programkit::CommandLine line =
      rurizuvod::programkit::ReadCommandLine(kOptions, std::vector<std::string>(argv + 1, argv + argc));
  for (const rurizuvod::programkit::GivenOption& given : line.options) {
    const std::string name = given.rule->longName;
    if (name == "library") options->library = given.value;
    if (name == "load") options->dictionary = given.value;
    if (name == "stamp") options->stamp = true;
    if (name == "mutex") options->mutex = true;
    if (name == "quiet") options->quiet = true;
    if (name == "threads") {
      options->threads = std::atoi(given.value.c_str());
      if (options->threads < 1 || options->threads > 256) line.error = "--threads takes 1 to 256";
    }
  }
  if (line.error.empty() && !line.operands.empty())
    line.error = "unexpected argument " + line.operands.front();
  return line;
}

// The filter library, loaded with dlopen as a mail server's host loads it,
// with the entry points this host calls; closed when it goes.
class FilterLibrary {
 public:
  // Nothing (and a line on standard error) when the library or one of its
  // entry points is missing.
  static std::unique_ptr<FilterLibrary> Open(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      Say(LOG_ERR, "cannot load %s: %s", path.c_str(), ::dlerror());
      return nullptr;
    }
    auto library = std::make_unique<FilterLibrary>(handle);
    const bool found = library->Find("FilterLoad", &library->load) &&
                       library->Find("FilterCommand", &library->command) &&
                       library->Find("FilterUnload", &library->unload) &&
                       library->Find("FilterSetHostContext", &library->setContext) &&
                       library->Find("FilterCreateMutex", &library->createMutex) &&
                       library->Find("FilterDestroyMutex", &library->destroyMutex);
    return found ? std::move(library) : nullptr;
  }
  explicit FilterLibrary(void* handle) : handle_(handle) {}
  ~FilterLibrary() { ::dlclose(handle_); }
  FilterLibrary(const FilterLibrary&) = delete;
  FilterLibrary& operator=(const FilterLibrary&) = delete;

  EntryPoint load = nullptr;
  EntryPoint command = nullptr;
  EntryPoint unload = nullptr;
  SetContext setContext = nullptr;
  CreateMutex createMutex = nullptr;
  DestroyMutex destroyMutex = nullptr;

 private:
  template <typename T>
  bool Find(const char* name, T* entry) {
    void* address = ::dlsym(handle_, name);
    if (address == nullptr) Say(LOG_ERR, "missing symbol %s in the filter library", name);
    *entry = reinterpret_cast<T>(address);
    return address != nullptr;
  }

  void* handle_;
};

std::vector<std::string> ReadCommandTexts(std::istream& input) {
  std::vector<std::string> lines;
  for (std::string line; std::getline(input, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

struct CommandResults {
  std::vector<std::string> results;  // by input line
  double seconds = 0;
};

// Runs every command text on `threads` threads.
CommandResults RunCommands(const FilterLibrary& library, const std::vector<std::string>& lines, int threads) {
  // Lines are handed out a few at a time from one counter, and each thread
  // keeps its results to itself until all are done: the threads share no
  // cache line that every command writes.
  constexpr std::size_t kLinesPerTurn = 8;
  struct alignas(64) ThreadResults {
    std::vector<std::pair<std::size_t, std::string>> results;
  };
  std::vector<ThreadResults> perThread(static_cast<std::size_t>(threads));
  alignas(64) std::atomic<std::size_t> nextLine{0};
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      auto& mine = perThread[static_cast<std::size_t>(t)].results;
      mine.reserve(lines.size() / static_cast<std::size_t>(threads) + kLinesPerTurn);
      char buffer[1024];
      for (std::size_t first = nextLine.fetch_add(kLinesPerTurn); first < lines.size();
           first = nextLine.fetch_add(kLinesPerTurn)) {
        const std::size_t end = std::min(first + kLinesPerTurn, lines.size());
        for (std::size_t i = first; i < end; ++i) {
          buffer[0] = '\0';
          int32_t resultLength = 0;
          library.command(lines[i].c_str(), 0, buffer, &resultLength);
          mine.emplace_back(
              i, std::string(buffer, static_cast<std::size_t>(resultLength > 0 ? resultLength : 0)));
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  CommandResults done;
  done.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  done.results.resize(lines.size());
  for (auto& thread : perThread) {
    for (auto& [line, text] : thread.results) done.results[line] = std::move(text);
  }
  return done;
}

void PrintResults(const CommandResults& done, int threads, bool quiet) {
  if (!quiet) {
    for (std::size_t i = 0; i < done.results.size(); ++i)
      std::cout << (i + 1) << '\t' << done.results[i] << '\n';
  }
  const double count = static_cast<double>(done.results.size());
  std::cout << "commands: " << done.results.size() << ", threads: " << threads
            << ", seconds: " << done.seconds
            << ", per second: " << (done.seconds > 0 ? count / done.seconds : 0.0) << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  rurizuvod::programkit::OpenProgramLog("rurizuvod-filterhost", LOG_USER,
                                        rurizuvod::programkit::StandardErrorUse::kOnly);
  Options options;
  const rurizuvod::programkit::CommandLine line = ParseOptions(argc, argv, &options);
  if (const auto answered =
          rurizuvod::programkit::AnswerCommandLine("rurizuvod-filterhost", line, kUsage, kExitUsage))
    return *answered;
  const std::optional<std::string> loadCommand = rurizuvod::hostkit::LoadCommand(options.dictionary);
  if (!loadCommand) {
    Say(LOG_ERR, "cannot hand the dictionary to the engine: its path is too long or holds </FILENAME>");
    return kExitUsage;
  }
  const std::unique_ptr<FilterLibrary> library = FilterLibrary::Open(options.library);
  if (library == nullptr) return kExitUsage;

  void* dictionaryMutex = options.mutex ? library->createMutex(nullptr) : nullptr;
  library->setContext(options.stamp ? 1 : 0, dictionaryMutex);
  char result[1024] = "";
  int32_t length = 0;
  library->load(loadCommand->c_str(), 0, result, &length);
  const CommandResults done = RunCommands(*library, ReadCommandTexts(std::cin), options.threads);
  library->unload("", 0, result, &length);
  std::fflush(stdout);
  PrintResults(done, options.threads, options.quiet);
  if (dictionaryMutex != nullptr) library->destroyMutex(dictionaryMutex);
  return kExitDone;
}

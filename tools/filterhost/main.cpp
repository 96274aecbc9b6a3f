// rurizuvod-filterhost: loads librurizuvod_filter.so the way a mail server's
// filter host does and feeds it one command text per line of standard input,
// on a chosen number of threads, printing each result.
//
//   rurizuvod-filterhost [--library PATH] [--threads N] [--stamp] [--mutex]
//                        [--load DICTIONARY] [--quiet]
//
// Each input line is one command text, e.g.
//   <FILENAME>/spool/a.msg</FILENAME>
//   <FILENAME>/spool/b.msg</FILENAME><ACTION>TRAIN-SPAM</ACTION>
// Output: one "<line number>\t<result>" line per command (results are
// printed in input order once all threads are done), then a summary line.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hostkit/command_text.h"

namespace {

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

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    std::string value;
    if (arg == "--library" && next(&options->library)) continue;
    if (arg == "--load" && next(&options->dictionary)) continue;
    if (arg == "--threads" && next(&value)) {
      options->threads = std::atoi(value.c_str());
      if (options->threads < 1 || options->threads > 256) return false;
      continue;
    }
    if (arg == "--stamp") {
      options->stamp = true;
      continue;
    }
    if (arg == "--mutex") {
      options->mutex = true;
      continue;
    }
    if (arg == "--quiet") {
      options->quiet = true;
      continue;
    }
    return false;
  }
  return true;
}

template <typename T>
T Symbol(void* library, const char* name) {
  void* address = ::dlsym(library, name);
  if (address == nullptr) {
    std::printf("missing symbol %s in the filter library\n", name);
    std::exit(2);
  }
  return reinterpret_cast<T>(address);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::printf(
        "usage: rurizuvod-filterhost [--library PATH] [--threads N] [--stamp] [--mutex] "
        "[--load DICTIONARY] [--quiet]\n");
    return 2;
  }
  const std::optional<std::string> loadCommand = rurizuvod::hostkit::LoadCommand(options.dictionary);
  if (!loadCommand) {
    std::printf("cannot hand the dictionary to the engine: its path is too long or holds </FILENAME>\n");
    return 2;
  }
  void* library = ::dlopen(options.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::printf("cannot load %s: %s\n", options.library.c_str(), ::dlerror());
    return 2;
  }
  auto load = Symbol<EntryPoint>(library, "FilterLoad");
  auto command = Symbol<EntryPoint>(library, "FilterCommand");
  auto unload = Symbol<EntryPoint>(library, "FilterUnload");
  auto setContext = Symbol<SetContext>(library, "FilterSetHostContext");
  auto createMutex = Symbol<CreateMutex>(library, "FilterCreateMutex");
  auto destroyMutex = Symbol<DestroyMutex>(library, "FilterDestroyMutex");

  void* dictionaryMutex = options.mutex ? createMutex(nullptr) : nullptr;
  setContext(options.stamp ? 1 : 0, dictionaryMutex);

  char result[1024] = "";
  int32_t length = 0;
  load(loadCommand->c_str(), 0, result, &length);

  std::vector<std::string> lines;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // Lines are handed out a few at a time from one counter, and each thread
  // keeps its results to itself until all are done: the threads share no
  // cache line that every command writes.
  constexpr std::size_t kLinesPerTurn = 8;
  struct alignas(64) ThreadResults {
    std::vector<std::pair<std::size_t, std::string>> results;
  };
  std::vector<ThreadResults> perThread(static_cast<std::size_t>(options.threads));
  alignas(64) std::atomic<std::size_t> nextLine{0};
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < options.threads; ++t) {
    workers.emplace_back([&, t] {
      auto& mine = perThread[static_cast<std::size_t>(t)].results;
      mine.reserve(lines.size() / static_cast<std::size_t>(options.threads) + kLinesPerTurn);
      char buffer[1024];
      for (std::size_t first = nextLine.fetch_add(kLinesPerTurn); first < lines.size();
           first = nextLine.fetch_add(kLinesPerTurn)) {
        const std::size_t end = std::min(first + kLinesPerTurn, lines.size());
        for (std::size_t i = first; i < end; ++i) {
          buffer[0] = '\0';
          int32_t resultLength = 0;
          command(lines[i].c_str(), 0, buffer, &resultLength);
          mine.emplace_back(
              i, std::string(buffer, static_cast<std::size_t>(resultLength > 0 ? resultLength : 0)));
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::vector<std::string> results(lines.size());
  for (auto& thread : perThread) {
    for (auto& [line, text] : thread.results) results[line] = std::move(text);
  }

  unload("", 0, result, &length);
  std::fflush(stdout);
  if (!options.quiet) {
    for (std::size_t i = 0; i < results.size(); ++i) std::cout << (i + 1) << '\t' << results[i] << '\n';
  }
  std::cout << "commands: " << lines.size() << ", threads: " << options.threads << ", seconds: " << seconds
            << ", per second: " << (seconds > 0 ? static_cast<double>(lines.size()) / seconds : 0.0) << '\n';
  if (dictionaryMutex != nullptr) destroyMutex(dictionaryMutex);
  ::dlclose(library);
  return 0;
}

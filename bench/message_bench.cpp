// Benchmark of message analysis: reads and tokenizes (scoring variant) every
// file of the given folders several times and reports messages per second.
//
// Usage: message_bench [passes] [folder...]
// Defaults: 5 passes over corpus/all/spam and corpus/all/ham (get-corpus.sh).
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "dictionary/token_dictionary.h"
#include "message/message_reader.h"
#include "message/message_source.h"
#include "message/message_tokenizer.h"
#include "message/score_result.h"
#include "platform/files/folder_listing.h"
#include "platform/output/console.h"

using namespace rurizuvod;

namespace {

// Reads and tokenizes every file once; returns the tokens emitted.
long long OnePass(const std::vector<std::string>& files, MessageSource& source, TokenDictionary& dictionary) {
  long long words = 0;
  for (const std::string& file : files) {
    CopyBounded(source.path, sizeof source.path, file);
    ReadMessage(source, MessageReadSettings{});
    ScoreResult result;
    TokenizeForScoring(source, dictionary, result);
    ReleaseTokenList(source.tokens);
    words += result.wordCount;
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  int passes = argc > 1 ? std::atoi(argv[1]) : 5;
  if (passes < 1) passes = 1;
  std::vector<std::string> folders;
  for (int i = 2; i < argc; ++i) folders.emplace_back(argv[i]);
  if (folders.empty()) folders = {"corpus/all/spam", "corpus/all/ham"};

  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder.c_str(), &entries)) {
      ConsolePrint("cannot list %s\n", folder.c_str());
      ConsoleFlush();
      return 1;
    }
    for (const FolderEntry& entry : entries) {
      if (!entry.isFolder) files.push_back(folder + "/" + entry.name);
    }
  }

  auto dictionary = std::make_unique<TokenDictionary>();
  dictionary->wordGroupSize = 1;
  auto source = std::make_unique<MessageSource>();
  OnePass(files, *source, *dictionary);  // warm the page cache

  long long words = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < passes; ++pass) words += OnePass(files, *source, *dictionary);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const double messages = static_cast<double>(files.size()) * passes;
  ConsolePrint("messages %zu passes %d tokens/pass %lld\n", files.size(), passes, words / passes);
  ConsolePrint("seconds per pass %.4f\n", seconds / passes);
  ConsolePrint("messages per second %.0f\n", messages / seconds);
  ConsoleFlush();
  return 0;
}

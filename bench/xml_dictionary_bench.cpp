// Save and load of a full dictionary (199,999 tokens) in the XML form beside
// the text form: time and peak memory of each step.
//
// Each step runs in a child process forked from a parent that holds the
// filled dictionary, so every step starts from the same memory and the
// child's peak resident size (from wait4) is that step's peak. A child that
// does nothing gives the baseline. Usage: xml_dictionary_bench [folder]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "dictionary/loaded_token.h"
#include "dictionary/token_dictionary.h"
#include "persistence/forms/text/text_dictionary.h"
#include "persistence/forms/xml/xml_dictionary.h"
#include "platform/output/console.h"
#include "platform/process/clock.h"

namespace rurizuvod {
namespace {

constexpr int32_t kTokens = 199999;
constexpr int kRepeats = 3;

// Deterministic token texts of 4 to 19 bytes, some with bytes above 127, and
// counts whose sum is at least 3 so that every token survives the XML reader.
// Each text starts with its number in base 26, which keeps texts distinct.
void FillDictionary(TokenDictionary& dictionary) {
  ResetDictionary(dictionary);
  dictionary.hamMessages = 4000;
  dictionary.spamMessages = 3000;
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {  // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 2685821657736338717u) >> 32);
  };
  LoadedToken token;
  for (int32_t number = 0; dictionary.rowsUsed < kTokens; ++number) {
    int length = 0;
    for (int32_t rest = number; length < 4; rest /= 26)
      token.text[length++] = static_cast<char>('a' + rest % 26);
    int extra = static_cast<int>(next() % 16);
    for (int i = 0; i < extra; ++i) {
      uint32_t pick = next() % 64;
      token.text[length++] =
          pick < 60 ? static_cast<char>('a' + pick % 26) : static_cast<char>(0xE0 + pick % 16);
    }
    token.text[length] = '\0';
    token.length = length;
    token.hamCount = 1 + static_cast<int32_t>(next() % 40);
    token.spamCount = 2 + static_cast<int32_t>(next() % 40);
    AddLoadedToken(dictionary, token);
  }
}

struct Step {
  const char* name;
  int (*run)(TokenDictionary&);  // returns the step's result
};

struct Measure {
  long millis = 0;
  long peakKb = 0;
};

// Runs the step in a child; the child sends its elapsed milliseconds back.
Measure RunInChild(const Step& step, const std::string& path) {
  int channel[2];
  if (::pipe(channel) != 0) std::exit(2);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);  // the readers print a dot per token
    TokenDictionary& dictionary = Dictionary();
    CopyBounded(dictionary.path, sizeof dictionary.path, path);
    long started = MonotonicMillis();
    step.run(dictionary);
    ConsoleFlush();
    long elapsed = MonotonicMillis() - started;
    if (::write(channel[1], &elapsed, sizeof elapsed) != sizeof elapsed) ::_exit(3);
    ::_exit(0);
  }
  ::close(channel[1]);
  Measure measure;
  if (::read(channel[0], &measure.millis, sizeof measure.millis) != sizeof measure.millis)
    measure.millis = -1;
  ::close(channel[0]);
  int status = 0;
  struct rusage usage;
  ::wait4(child, &status, 0, &usage);
  measure.peakKb = usage.ru_maxrss;
  return measure;
}

Measure Median(const Step& step, const std::string& path) {
  std::vector<Measure> runs;
  for (int i = 0; i < kRepeats; ++i) runs.push_back(RunInChild(step, path));
  std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.millis < b.millis; });
  Measure middle = runs[kRepeats / 2];
  for (const Measure& run : runs) middle.peakKb = std::max(middle.peakKb, run.peakKb);
  return middle;
}

long FileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

}  // namespace
}  // namespace rurizuvod

int main(int argc, char** argv) {
  using namespace rurizuvod;
  std::string folder = argc > 1 ? argv[1] : "/tmp";
  const std::string xmlPath = folder + "/bench-dictionary.xml";
  const std::string textPath = folder + "/bench-dictionary.tab";
  FillDictionary(Dictionary());

  const Step idle{"baseline (filled dictionary)", [](TokenDictionary&) { return 1; }};
  const Step steps[] = {
      {"save XML", [](TokenDictionary& d) { return static_cast<int>(WriteXmlDictionary(d)); }},
      {"load XML",
       [](TokenDictionary& d) {
         ResetDictionary(d);
         XmlReadState state;
         return static_cast<int>(ReadXmlDictionary(d, state));
       }},
      {"save text", [](TokenDictionary& d) { return static_cast<int>(WriteTextDictionary(d)); }},
      {"load text",
       [](TokenDictionary& d) {
         ResetDictionary(d);
         return static_cast<int>(ReadTextDictionary(d));
       }},
  };
  const Measure base = Median(idle, xmlPath);
  ConsolePrint("%d tokens; median of %d runs; peak = child's maximum resident size\n", kTokens, kRepeats);
  ConsolePrint("%-30s %8s %10s %12s\n", "step", "ms", "peak KiB", "over base");
  ConsolePrint("%-30s %8s %10ld %12s\n", idle.name, "-", base.peakKb, "-");
  for (const Step& step : steps) {
    const bool xml = step.name[std::char_traits<char>::length(step.name) - 1] == 'L';
    const Measure m = Median(step, xml ? xmlPath : textPath);
    ConsolePrint("%-30s %8ld %10ld %12ld\n", step.name, m.millis, m.peakKb, m.peakKb - base.peakKb);
  }
  ConsolePrint("file sizes: XML %ld bytes, text %ld bytes\n", FileSize(xmlPath), FileSize(textPath));
  ConsoleFlush();
  std::remove(xmlPath.c_str());
  std::remove(textPath.c_str());
  return 0;
}

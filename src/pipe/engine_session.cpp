// The engine as the pipe filter uses it: one dictionary, one message.
#include "pipe/engine_session.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "pipe/descriptor.h"
#include "pipe/report_redirect.h"
#include "rurizuvod/filter.h"

namespace rurizuvod::pipe {
namespace {

// Command-text values must be shorter than this (see rurizuvod/filter.h).
constexpr std::size_t kValueSize = 1024;
constexpr std::size_t kResultSize = 1024;

std::string FileNameCommand(const std::string& path) { return "<FILENAME>" + path + "</FILENAME>"; }

bool FitsCommandValue(const std::string& value) {
  return value.size() < kValueSize && value.find("</FILENAME>") == std::string::npos;
}

std::string ReadWhole(int fd) {
  std::string text;
  char block[8192];
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  for (long got; (got = ReadSome(fd, block, sizeof block)) > 0;) {
    text.append(block, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

bool LoadReportShowsDictionary(std::string_view report) {
  return report.find("\nDictionary Load Status:\n") != std::string_view::npos ||
         report.find("\nEmpty dictionary loaded\n") != std::string_view::npos ||
         report.find("\nLoading Dictionary Completed. (") != std::string_view::npos;
}

bool LoadDictionaryForPipe(const std::string& dictionary, ReportRedirect* redirect) {
  // A path the engine would cut or misread is not handed to it at all.
  if (!FitsCommandValue(dictionary)) return false;
  Descriptor report(::memfd_create("rurizuvod-pipe-report", MFD_CLOEXEC));
  if (!report.valid() || redirect->PrintInto(report.get()) != 0) return false;
  // No file name: the engine loads the registry's default dictionary.
  std::string command = dictionary.empty() ? std::string() : FileNameCommand(dictionary);
  char result[kResultSize] = {};
  int32_t length = 0;
  FilterLoad(command.c_str(), 0, result, &length);
  if (redirect->Silence() != 0) return false;
  return LoadReportShowsDictionary(ReadWhole(report.get()));
}

std::string ScoreSpooledMessage(const std::string& path) {
  if (!FitsCommandValue(path)) return std::string();
  FilterSetHostContext(0, nullptr);
  std::string command = FileNameCommand(path);
  char result[kResultSize] = {};
  int32_t length = 0;
  FilterCommand(command.c_str(), 0, result, &length);
  if (length <= 0 || static_cast<std::size_t>(length) >= kResultSize) return std::string();
  return SpamProbabilityOf(std::string_view(result, static_cast<std::size_t>(length)));
}

std::string SpamProbabilityOf(std::string_view resultRecord) {
  constexpr std::string_view kOpen = "<SP>";
  constexpr std::string_view kClose = "</SP>";
  std::size_t open = resultRecord.find(kOpen);
  if (open == std::string_view::npos) return std::string();
  std::size_t start = open + kOpen.size();
  std::size_t close = resultRecord.find(kClose, start);
  if (close == std::string_view::npos) return std::string();
  return std::string(resultRecord.substr(start, close - start));
}

}  // namespace rurizuvod::pipe

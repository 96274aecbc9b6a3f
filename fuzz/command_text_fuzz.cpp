// Fuzz target for the filter host's command texts and envelope matching. The
// input is three NUL-separated parts: a command text, an address list and an
// envelope file's contents. Every tagged field of the command text is taken
// and checked against a plain reading of the text; the address list is
// matched against the envelope both ways. Broken invariants trap.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filterhost/address_lists.h"
#include "filterhost/command_text.h"
#include "platform/output/console.h"
#include "scratch_file.h"

namespace {

using namespace rurizuvod;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The next part of the input up to a NUL (or its end); the rest stays.
std::string_view TakePart(std::string_view* rest) {
  const size_t end = rest->find('\0');
  std::string_view part = rest->substr(0, end);
  rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
  return part;
}

// The field as described: the text between the first open tag and the first
// close tag after it; empty when either is missing or the value does not fit.
std::string_view ExpectedField(std::string_view command, std::string_view open, std::string_view close) {
  const size_t start = command.find(open);
  if (start == std::string_view::npos) return {};
  const size_t end = command.find(close, start + open.size());
  if (end == std::string_view::npos) return {};
  std::string_view value = command.substr(start + open.size(), end - start - open.size());
  return value.size() < CommandField::capacity() ? value : std::string_view();
}

void CheckField(const std::string& command, const char* open, const char* close) {
  CommandField value;
  TakeCommandField(command.c_str(), open, close, &value);
  Check(std::string_view(value.c_str()) == ExpectedField(command, open, close));

  const std::string base = BaseNameOfPath(value.c_str());
  Check(base.find_first_of("/\\") == std::string::npos);
  Check(base.size() <= value.size());
  Check(std::string_view(value.c_str()).ends_with(base));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchFile envelope("command_text_fuzz");
  // Refusals print a line; keep them off the fuzzer's output.
  static ConsoleCapture console;

  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string command(TakePart(&rest));
  const std::string addressList(TakePart(&rest));

  CheckField(command, "<FILENAME>", "</FILENAME>");
  CheckField(command, "<ACTION>", "</ACTION>");
  CheckField(command, "<CMDFILE>", "</CMDFILE>");
  console.Take();

  envelope.Write(rest);
  const int32_t good = MatchGoodSender(addressList.c_str(), envelope.path().c_str());
  const int32_t spam = MatchSpamRecipient(addressList.c_str(), envelope.path().c_str());
  Check(good == 0 || good == 1);
  Check(spam == 0 || spam == 1);
  // No list item, no match.
  if (addressList.empty()) Check(good == 0 && spam == 0);
  return 0;
}

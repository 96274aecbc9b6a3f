// The status's text for reports and logs.
#include "base/status.h"

namespace rurizuvod {
namespace {

// The switch names every enumerator; the return after it covers a code value outside the enum,
// such as one cast from an out-of-range integer.
const char* CodeName(Status::Code code) {
  switch (code) {
    case Status::Code::kOk:
      return "OK";
    case Status::Code::kNotFound:
      return "Not found";
    case Status::Code::kCorruption:
      return "Corruption";
    case Status::Code::kNotSupported:
      return "Not supported";
    case Status::Code::kInvalidArgument:
      return "Invalid argument";
    case Status::Code::kIOError:
      return "IO error";
    case Status::Code::kTableFull:
      return "Table full";
    case Status::Code::kOutOfMemory:
      return "Out of memory";
  }
  return "Unknown";
}

}  // namespace

std::string Status::ToString() const {
  std::string text = CodeName(code_);
  // A failure without a reason prints the name alone: NotFound("") gives "Not found".
  if (ok() || message_.empty()) return text;
  text += ": ";
  text += message_;
  return text;
}

}  // namespace rurizuvod

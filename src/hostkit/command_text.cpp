// Building command texts whose values the engine reads back unchanged.
#include "hostkit/command_text.h"

#include <initializer_list>
#include <span>

namespace rurizuvod::hostkit {
namespace {

// Values must be shorter than this (the engine's field buffer).
constexpr std::size_t kValueSize = 1024;

// The opening and closing tags of one field, as the engine matches them.
struct Field {
  std::string_view open;
  std::string_view close;
};

constexpr Field kFileName{"<FILENAME>", "</FILENAME>"};
constexpr Field kAction{"<ACTION>", "</ACTION>"};
constexpr Field kEnvelope{"<CMDFILE>", "</CMDFILE>"};

// The fields each entry point looks for in its command.
constexpr Field kFilterLoadReads[] = {kFileName};
// FilterCommand reads all three fields, so a scoring value may hold neither of the other two
// opening tags; FilterLoad reads only its own field.
constexpr Field kFilterCommandReads[] = {kFileName, kAction, kEnvelope};

struct FieldValue {
  const Field& field;
  std::string_view value;
};

// A value is refused when it is 1024 bytes or longer, holds a NUL, holds its own closing tag, or
// holds the opening tag of another field in reads; for example, a message path "a<CMDFILE>b" is
// refused for a scoring command.
bool ReadBackWhole(const FieldValue& given, std::span<const Field> reads) {
  const std::string_view value = given.value;
  if (value.size() >= kValueSize || value.find('\0') != std::string_view::npos) return false;
  if (value.find(given.field.close) != std::string_view::npos) return false;
  for (const Field& other : reads) {
    if (other.open != given.field.open && value.find(other.open) != std::string_view::npos) return false;
  }
  return true;
}

// Fields are appended in the order given; the first value that would not read back whole gives no
// command at all, never a partial one.
std::optional<std::string> Command(std::initializer_list<FieldValue> fields, std::span<const Field> reads) {
  std::string command;
  for (const FieldValue& given : fields) {
    if (!ReadBackWhole(given, reads)) return std::nullopt;
    command.append(given.field.open).append(given.value).append(given.field.close);
  }
  return command;
}

}  // namespace

std::optional<std::string> LoadCommand(std::string_view dictionary) {
  // The empty dictionary skips the checks and gives the empty command itself, not none.
  if (dictionary.empty()) return std::string();
  return Command({{kFileName, dictionary}}, kFilterLoadReads);
}

std::optional<std::string> ScoreCommand(std::string_view message, std::string_view envelope) {
  // Without an envelope, only the message field is written, but it is still checked against all
  // three tags FilterCommand reads.
  if (envelope.empty()) return Command({{kFileName, message}}, kFilterCommandReads);
  return Command({{kFileName, message}, {kEnvelope, envelope}}, kFilterCommandReads);
}

}  // namespace rurizuvod::hostkit

// Field extraction for filter-host command texts.
#include "filterhost/command_text.h"

#include <cstring>
#include <string_view>

#include "base/text_search.h"
#include "platform/output/console.h"

namespace rurizuvod {

void TakeCommandField(const char* command, const char* openTag, const char* closeTag, CommandField* value) {
  value->Clear();
  if (command == nullptr) return;
  if (ExtractBetween(command, openTag, closeTag, value->data(), value->capacity()) != nullptr) {
    value->Recount();
    return;
  }
  value->Clear();
  // ExtractBetween refuses a value that does not fit; say so rather than act
  // on a cut path.
  const char* open = std::strstr(command, openTag);
  if (open != nullptr && std::strstr(open + std::strlen(openTag), closeTag) != nullptr) {
    ConsolePrint("Command field %s refused: its value is %zu bytes or longer\n", openTag, value->capacity());
  }
}

std::string BaseNameOfPath(const char* path) {
  if (path == nullptr) return std::string();
  const std::size_t last = std::string_view(path).find_last_of("/\\");
  return last == std::string_view::npos ? std::string() : std::string(path + last + 1);
}

}  // namespace rurizuvod

// Changing one value of a store's text in place.
#include "registry/registry_edit.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace rurizuvod {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Replaces text[from, to) with `with`; from == to inserts.
struct Splice {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string with;
};

std::string_view Content(const RegistryDocument& document, const TextLine& line) {
  return std::string_view(document.text).substr(line.begin, line.end - line.begin);
}

std::string_view Ending(const RegistryDocument& document, const TextLine& line) {
  return std::string_view(document.text).substr(line.end, line.next - line.end);
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// How the file ends its lines: as its first ended line does, CR LF when none.
std::string_view FileLineEnd(const RegistryDocument& document) {
  for (const TextLine& line : document.lines) {
    std::string_view ending = Ending(document, line);
    if (ending == "\n") return "\n";
    if (ending == kCrLf) return kCrLf;
  }
  return kCrLf;
}

// What must follow `line` so that text added after it starts a line of its
// own: nothing for an ended line, LF after a lone CR, a whole line end after
// a last line that has none.
std::string_view Closing(const RegistryDocument& document, const TextLine& line, std::string_view lineEnd) {
  std::string_view ending = Ending(document, line);
  if (ending.empty()) return lineEnd;
  return ending.back() == '\n' ? std::string_view() : std::string_view("\n");
}

// The header edits: a UTF-16 store's header becomes "REGEDIT4" since its
// text is now 8-bit; a text without a header gets one in front.
void HeaderSplices(const RegistryDocument& document, std::string_view lineEnd, std::vector<Splice>* splices) {
  if (!document.hasHeader) {
    splices->push_back(
        Splice{0, 0, std::string(kRegedit4Header) + std::string(lineEnd) + std::string(lineEnd)});
    return;
  }
  if (document.encoding == RegistryEncoding::kEightBit) return;
  for (const TextLine& line : document.lines) {
    if (!IsRegistryHeader(Content(document, line))) continue;
    splices->push_back(Splice{line.begin, line.end, std::string(kRegedit4Header)});
    return;
  }
}

std::string Apply(const std::string& text, std::vector<Splice> splices) {
  std::stable_sort(splices.begin(), splices.end(),
                   [](const Splice& a, const Splice& b) { return a.from < b.from; });
  std::string out;
  std::size_t at = 0;
  for (const Splice& splice : splices) {
    out.append(text, at, splice.from - at);
    out.append(splice.with);
    at = splice.to;
  }
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace

Hive HiveWithValue(const Hive& hive, std::string_view keyPath, const HiveValue& value) {
  Hive changed = hive;
  SetHiveValue(CreateHiveKey(changed, keyPath), value.name, value.type, value.data);
  return changed;
}

std::optional<std::string> EditRegistryText(const RegistryDocument& document, std::string_view keyPath,
                                            const HiveValue& value) {
  const std::string_view lineEnd = FileLineEnd(document);
  std::vector<Splice> splices;
  HeaderSplices(document, lineEnd, &splices);

  const HiveKey* key = FindHiveKey(document.hive, keyPath);
  if (key == nullptr) {
    // A new key: last, after a blank line.
    std::string added;
    if (!document.lines.empty()) {
      const TextLine& last = document.lines.back();
      std::string_view lastText = TrimRight(Content(document, last));
      if (!lastText.empty() && lastText.back() == '\\') return std::nullopt;
      added.append(Closing(document, last, lineEnd));
      if (!lastText.empty()) added.append(lineEnd);
    }
    added.push_back('[');
    added.append(keyPath);
    added.push_back(']');
    added.append(lineEnd);
    added.append(FormatRegistryValue(value, lineEnd));
    added.append(lineEnd);
    splices.push_back(Splice{document.text.size(), document.text.size(), std::move(added)});
    return Apply(document.text, std::move(splices));
  }

  const std::size_t k = static_cast<std::size_t>(key - document.hive.keys.data());
  if (const HiveValue* old = FindHiveValue(*key, value.name)) {
    // A changed value: the same line, the same text up to its data.
    const std::size_t v = static_cast<std::size_t>(old - key->values.data());
    const LineRange range = document.valueLines[k][v];
    const TextLine& first = document.lines[range.first];
    const TextLine& last = document.lines[range.last];
    std::string_view line = Content(document, first);
    std::size_t offset = RegistryDataOffset(line);
    if (offset == 0) return std::nullopt;
    std::string_view ending = Ending(document, last);
    std::string changed(line.substr(0, offset));
    changed.append(FormatRegistryData(value.type, value.data, offset,
                                      ending.empty() || ending.back() != '\n' ? lineEnd : ending));
    splices.push_back(Splice{first.begin, last.end, std::move(changed)});
    return Apply(document.text, std::move(splices));
  }

  // A new value of a listed key: right after the last line that set the key.
  const TextLine& after = document.lines[document.keyLastLine[k]];
  // A line that ends in a continuation mark would take the new line in.
  std::string_view afterText = TrimRight(Content(document, after));
  if (!afterText.empty() && afterText.back() == '\\') return std::nullopt;
  std::string added(Closing(document, after, lineEnd));
  added.append(FormatRegistryValue(value, lineEnd));
  splices.push_back(Splice{after.next, after.next, std::move(added)});
  return Apply(document.text, std::move(splices));
}

std::string SetRegistryTextValue(const RegistryDocument& document, std::string_view keyPath,
                                 const HiveValue& value) {
  Hive expected = HiveWithValue(document.hive, keyPath, value);
  if (std::optional<std::string> edited = EditRegistryText(document, keyPath, value)) {
    Hive readBack;
    ParseRegistryText(*edited, &readBack);
    if (SameHive(readBack, expected)) return std::move(*edited);
  }
  return FormatRegistryText(expected);
}

}  // namespace rurizuvod

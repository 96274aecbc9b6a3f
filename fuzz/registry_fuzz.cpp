// Fuzz target for the registry store's text: the input is read as a store
// file, its hive is checked against its indexes, written out and read back,
// and one value is set in it with the line-keeping edit. Broken invariants
// trap.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "registry/registry_edit.h"
#include "registry/registry_hive.h"
#include "registry/registry_text.h"

namespace {

using namespace rurizuvod;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Every key and value is found through the indexes as itself.
void CheckIndexes(const Hive& hive) {
  Check(hive.keyIndex.size() == hive.keys.size());
  for (const HiveKey& key : hive.keys) {
    Check(FindHiveKey(hive, key.path) == &key);
    Check(HiveKeyExists(hive, key.path));
    Check(key.valueIndex.size() == key.values.size());
    for (const HiveValue& value : key.values) Check(FindHiveValue(key, value.name) == &value);
  }
}

// The value the edit sets, chosen by the input's first byte: an existing
// value, a new value of an existing key, or a new key; text, a double word
// or a hex list long enough to wrap.
void CheckEdit(const RegistryDocument& document, uint8_t choice) {
  std::string keyPath = "HKEY_LOCAL_MACHINE\\Fuzz";
  HiveValue value{"Fuzz", kRegDword, std::string("\x01\x02\x03\x04", 4)};
  if (!document.hive.keys.empty() && (choice & 3) != 0) {
    const HiveKey& key = document.hive.keys[choice % document.hive.keys.size()];
    keyPath = key.path;
    if ((choice & 3) == 1 && !key.values.empty()) value.name = key.values.back().name;
  }
  if ((choice & 12) == 4) value = HiveValue{value.name, kRegSz, std::string("text\\\"\0", 7)};
  if ((choice & 12) == 8) value = HiveValue{value.name, kRegBinary, std::string(90, '\xab')};

  const Hive expected = HiveWithValue(document.hive, keyPath, value);
  if (std::optional<std::string> edited = EditRegistryText(document, keyPath, value)) {
    Hive back;
    ParseRegistryText(*edited, &back);
    Check(SameHive(back, expected));
  }
  Hive stored;
  ParseRegistryText(SetRegistryTextValue(document, keyPath, value), &stored);
  Check(SameHive(stored, expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RegistryDocument document = ReadRegistryDocument(bytes);
  CheckIndexes(document.hive);
  Check(document.keyLastLine.size() == document.hive.keys.size());
  Check(document.valueLines.size() == document.hive.keys.size());

  // The whole hive written out reads back the same, and writes the same again.
  std::string written = FormatRegistryText(document.hive);
  Hive again;
  ParseRegistryText(written, &again);
  Check(SameHive(again, document.hive));
  Check(FormatRegistryText(again) == written);

  if (document.understood) CheckEdit(document, size > 0 ? data[0] : 0);
  return 0;
}

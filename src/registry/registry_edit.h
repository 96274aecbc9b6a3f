// Setting one value in a store's text while keeping every line the change
// does not touch, byte for byte: an administrator's comments and blank lines,
// other keys' spelling and layout.
//
// A changed value keeps its line and the text before its data (name,
// spacing); a new value goes right after the last line that set its key; a
// new key goes last, after a blank line. New lines end the way the file's
// first line does. The text stays 8-bit: a UTF-16 store is written as the
// 8-bit text it reads as, under a "REGEDIT4" header, and a text without a
// header gets one in front.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "registry/registry_hive.h"
#include "registry/registry_text.h"

namespace rurizuvod {

// The hive after creating the key (a full path) and setting the value in it.
Hive HiveWithValue(const Hive& hive, std::string_view keyPath, const HiveValue& value);

// The document's text with that change and nothing else; nullopt where the
// surrounding lines do not let a line be added safely (a line that ends in a
// continuation mark would take the added line in).
std::optional<std::string> EditRegistryText(const RegistryDocument& document, std::string_view keyPath,
                                            const HiveValue& value);

// The store's new text: the edited text when it reads back as the changed
// hive, else the whole changed hive written out afresh.
std::string SetRegistryTextValue(const RegistryDocument& document, std::string_view keyPath,
                                 const HiveValue& value);

}  // namespace rurizuvod

// The in-memory form of a registry hive: its keys in file order, each with
// its values in order.
//
// Key paths are full paths that begin with the root's name (for example
// "HKEY_LOCAL_MACHINE\\SOFTWARE\\Example"); key paths and value names compare
// without regard to ASCII letter case. A key counts as existing when it is
// listed or when a listed key lies below it, since creating a key creates
// every key above it. Lookups go through case-folded indexes, so a hive of
// tens of thousands of keys costs no more per lookup than a small one.
// Nothing here touches the file system.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/ascii_case.h"

namespace rurizuvod {

// Value types, numbered as registry files number them.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

inline constexpr std::string_view kLocalMachineRoot = "HKEY_LOCAL_MACHINE";

struct HiveValue {
  std::string name;  // "" is the key's unnamed value
  uint32_t type = kRegNone;
  std::string data;  // the stored bytes
};

// The vectors are for reading; changes go through the functions below, which
// keep the indexes in step with them.
struct HiveKey {
  std::string path;
  std::vector<HiveValue> values;
  std::unordered_map<std::string, std::size_t> valueIndex;  // folded name -> position
};

struct Hive {
  std::vector<HiveKey> keys;
  std::map<std::string, std::size_t> keyIndex;  // folded path -> position, in folded order
};

// The text with A-Z folded to a-z: the index form of a path or value name.
std::string FoldedName(std::string_view text);

// The key listed under exactly this path, or nullptr.
const HiveKey* FindHiveKey(const Hive& hive, std::string_view path);
HiveKey* FindHiveKey(Hive& hive, std::string_view path);

// True when the key is listed or is above a listed key.
bool HiveKeyExists(const Hive& hive, std::string_view path);

// The listed key of this path, appended after the others when not listed.
HiveKey& CreateHiveKey(Hive& hive, std::string_view path);

// Appends a key that is not listed yet (the caller has checked), with its
// values, and indexes it.
HiveKey& AppendHiveKey(Hive& hive, std::string path, std::vector<HiveValue> values);

// Removes the key and every key below it.
void RemoveHiveKey(Hive& hive, std::string_view path);

// The value of this name, or nullptr.
const HiveValue* FindHiveValue(const HiveKey& key, std::string_view name);

// Replaces the value in place, or appends it after the others.
void SetHiveValue(HiveKey& key, std::string_view name, uint32_t type, std::string data);

void RemoveHiveValue(HiveKey& key, std::string_view name);

// Same keys and values in the same order, spelled the same.
bool SameHive(const Hive& a, const Hive& b);

}  // namespace rurizuvod

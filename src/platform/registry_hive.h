// The in-memory form of a registry hive: its keys in file order, each with
// its values in order.
//
// Key paths are full paths that begin with the root's name (for example
// "HKEY_LOCAL_MACHINE\\SOFTWARE\\Example"); key paths and value names compare
// without regard to ASCII letter case. A key counts as existing when it is
// listed or when a listed key lies below it, since creating a key creates
// every key above it. Nothing here touches the file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

struct HiveKey {
  std::string path;
  std::vector<HiveValue> values;
};

struct Hive {
  std::vector<HiveKey> keys;
};

// The key listed under exactly this path, or nullptr.
const HiveKey* FindHiveKey(const Hive& hive, std::string_view path);
HiveKey* FindHiveKey(Hive& hive, std::string_view path);

// True when the key is listed or is above a listed key.
bool HiveKeyExists(const Hive& hive, std::string_view path);

// The listed key of this path, appended after the others when not listed.
HiveKey& CreateHiveKey(Hive& hive, std::string_view path);

// Removes the key and every key below it.
void RemoveHiveKey(Hive& hive, std::string_view path);

// The value of this name, or nullptr.
const HiveValue* FindHiveValue(const HiveKey& key, std::string_view name);

// Replaces the value in place, or appends it after the others.
void SetHiveValue(HiveKey& key, std::string_view name, uint32_t type, std::string data);

void RemoveHiveValue(HiveKey& key, std::string_view name);

}  // namespace rurizuvod

// Lookups and changes on the in-memory registry hive.
#include "platform/registry_hive.h"

#include <algorithm>
#include <utility>

namespace rurizuvod {
namespace {

// True when `path` is `ancestor` itself or lies below it.
bool IsAtOrBelow(std::string_view path, std::string_view ancestor) {
  // Compares the leading part of the path without regard to ASCII case, then requires that the
  // match ends at a key boundary.
  if (path.size() < ancestor.size() || !EqualNoCase(path.substr(0, ancestor.size()), ancestor)) {
    return false;
  }
  // With ancestor "HKLM\Soft", the path "HKLM\Soft\X" passes because a backslash follows, while
  // "HKLM\Software" fails because 'w' follows.
  return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

}  // namespace

const HiveKey* FindHiveKey(const Hive& hive, std::string_view path) {
  for (const HiveKey& key : hive.keys) {
    if (EqualNoCase(key.path, path)) return &key;
  }
  return nullptr;
}

HiveKey* FindHiveKey(Hive& hive, std::string_view path) {
  // The const overload does the search; the cast only gives back the constness that the caller's
  // hive never had.
  return const_cast<HiveKey*>(FindHiveKey(static_cast<const Hive&>(hive), path));
}

bool HiveKeyExists(const Hive& hive, std::string_view path) {
  return std::any_of(hive.keys.begin(), hive.keys.end(),
                     [&](const HiveKey& key) { return IsAtOrBelow(key.path, path); });
}

HiveKey& CreateHiveKey(Hive& hive, std::string_view path) {
  // Hands back an existing match, so this call never lists a path twice. Only this path is
  // appended, and its ancestors count as existing through HiveKeyExists. The append can move every
  // key, so key pointers taken earlier go stale.
  if (HiveKey* found = FindHiveKey(hive, path)) return *found;
  hive.keys.push_back(HiveKey{std::string(path), {}});
  return hive.keys.back();
}

void RemoveHiveKey(Hive& hive, std::string_view path) {
  std::erase_if(hive.keys, [&](const HiveKey& key) { return IsAtOrBelow(key.path, path); });
}

const HiveValue* FindHiveValue(const HiveKey& key, std::string_view name) {
  for (const HiveValue& value : key.values) {
    if (EqualNoCase(value.name, name)) return &value;
  }
  return nullptr;
}

// A matched value keeps its place and its stored name keeps its old letter case, so rewriting a
// value keeps the written order.
void SetHiveValue(HiveKey& key, std::string_view name, uint32_t type, std::string data) {
  for (HiveValue& value : key.values) {
    if (EqualNoCase(value.name, name)) {
      value.type = type;
      value.data = std::move(data);
      return;
    }
  }
  key.values.push_back(HiveValue{std::string(name), type, std::move(data)});
}

void RemoveHiveValue(HiveKey& key, std::string_view name) {
  std::erase_if(key.values, [&](const HiveValue& value) { return EqualNoCase(value.name, name); });
}

}  // namespace rurizuvod

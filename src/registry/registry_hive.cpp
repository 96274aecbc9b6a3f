// Lookups and changes on the in-memory registry hive and its indexes.
#include "registry/registry_hive.h"

#include <algorithm>
#include <utility>

namespace rurizuvod {
namespace {

// True when `path` is `ancestor` itself or lies below it.
bool IsAtOrBelow(std::string_view path, std::string_view ancestor) {
  // Case-insensitive prefix check, then a boundary: "X\\Soft\\A" lies below "X\\Soft", while
  // "X\\Software" does not.
  if (path.size() < ancestor.size() || !EqualNoCase(path.substr(0, ancestor.size()), ancestor)) {
    return false;
  }
  return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

// Rebuilt from nothing, since erasing shifts positions; emplace keeps the first of two names that
// fold alike.
void IndexValues(HiveKey& key) {
  key.valueIndex.clear();
  for (std::size_t i = 0; i < key.values.size(); ++i) {
    key.valueIndex.emplace(FoldedName(key.values[i].name), i);
  }
}

void IndexKeys(Hive& hive) {
  hive.keyIndex.clear();
  for (std::size_t i = 0; i < hive.keys.size(); ++i) {
    hive.keyIndex.emplace(FoldedName(hive.keys[i].path), i);
  }
}

}  // namespace

std::string FoldedName(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

const HiveKey* FindHiveKey(const Hive& hive, std::string_view path) {
  auto found = hive.keyIndex.find(FoldedName(path));
  // The pointer goes into hive.keys, so appending a key can leave it dangling.
  return found == hive.keyIndex.end() ? nullptr : &hive.keys[found->second];
}

HiveKey* FindHiveKey(Hive& hive, std::string_view path) {
  return const_cast<HiveKey*>(FindHiveKey(static_cast<const Hive&>(hive), path));
}

bool HiveKeyExists(const Hive& hive, std::string_view path) {
  std::string folded = FoldedName(path);
  if (hive.keyIndex.count(folded) != 0) return true;
  // Keys below the path sort together, right from "path\" on.
  folded.push_back('\\');
  // The map is in folded order, so every key starting with "path\" comes together; lower_bound
  // finds the first of them, and only its prefix needs checking.
  auto below = hive.keyIndex.lower_bound(folded);
  return below != hive.keyIndex.end() && below->first.compare(0, folded.size(), folded) == 0;
}

HiveKey& CreateHiveKey(Hive& hive, std::string_view path) {
  if (HiveKey* found = FindHiveKey(hive, path)) return *found;
  return AppendHiveKey(hive, std::string(path), {});
}

HiveKey& AppendHiveKey(Hive& hive, std::string path, std::vector<HiveValue> values) {
  // The position is taken before push_back. A path already listed keeps its old index entry, and
  // the new key goes unindexed.
  hive.keyIndex.emplace(FoldedName(path), hive.keys.size());
  hive.keys.push_back(HiveKey{std::move(path), std::move(values), {}});
  IndexValues(hive.keys.back());
  return hive.keys.back();
}

void RemoveHiveKey(Hive& hive, std::string_view path) {
  std::size_t before = hive.keys.size();
  // Removes the key and its descendants in one pass, then reindexes every key, since the
  // survivors' positions shift.
  std::erase_if(hive.keys, [&](const HiveKey& key) { return IsAtOrBelow(key.path, path); });
  if (hive.keys.size() != before) IndexKeys(hive);
}

const HiveValue* FindHiveValue(const HiveKey& key, std::string_view name) {
  auto found = key.valueIndex.find(FoldedName(name));
  return found == key.valueIndex.end() ? nullptr : &key.values[found->second];
}

void SetHiveValue(HiveKey& key, std::string_view name, uint32_t type, std::string data) {
  // One emplace both looks the name up and reserves the next position. An existing value keeps its
  // spelling and place; only its type and data change.
  auto [slot, added] = key.valueIndex.emplace(FoldedName(name), key.values.size());
  if (!added) {
    HiveValue& value = key.values[slot->second];
    value.type = type;
    value.data = std::move(data);
    return;
  }
  key.values.push_back(HiveValue{std::string(name), type, std::move(data)});
}

void RemoveHiveValue(HiveKey& key, std::string_view name) {
  std::size_t before = key.values.size();
  // Removes every value whose name matches without regard to case.
  std::erase_if(key.values, [&](const HiveValue& value) { return EqualNoCase(value.name, name); });
  if (key.values.size() != before) IndexValues(key);
}

// Spelling counts here: names and paths compare case-sensitively and in order. The indexes are not
// compared.
bool SameHive(const Hive& a, const Hive& b) {
  auto sameValue = [](const HiveValue& x, const HiveValue& y) {
    return x.name == y.name && x.type == y.type && x.data == y.data;
  };
  auto sameKey = [&](const HiveKey& x, const HiveKey& y) {
    return x.path == y.path &&
           std::equal(x.values.begin(), x.values.end(), y.values.begin(), y.values.end(), sameValue);
  };
  return std::equal(a.keys.begin(), a.keys.end(), b.keys.begin(), b.keys.end(), sameKey);
}

}  // namespace rurizuvod

// The dictionary forms in one table, and the choice among them by path.
#include "persistence/form_table.h"

#include <cstring>
#include <iterator>

#include "base/ascii_case.h"
#include "persistence/forms/lmdb/lmdb_store.h"
#include "persistence/forms/redis/redis_address.h"
#include "persistence/forms/redis/redis_store.h"
#include "persistence/forms/remote/remote_session.h"
#include "persistence/forms/text/text_store.h"
#include "persistence/forms/xml/xml_store.h"

namespace rurizuvod {
namespace {

// The base of each table form's traits. Such a form holds the index itself and keeps neither a
// digest record nor a tokenizer record. TableTraits copies it with a name at compile time for the
// XML, remote and text rows.
constexpr StoreTraits kTableTraits = {
    .name = "", .holdsIndex = true, .digestRecord = false, .tokenizerRecord = false};

constexpr StoreTraits TableTraits(const char* name) {
  StoreTraits traits = kTableTraits;
  traits.name = name;
  return traits;
}

// The LMDB and Redis rows are the only ones that keep both the digest record and the tokenizer
// record, and neither holds the index itself.
constexpr StoreTraits kLmdbTraits = {
    .name = "lmdb", .holdsIndex = false, .digestRecord = true, .tokenizerRecord = true};

constexpr StoreTraits kRedisTraits = {
    .name = "redis", .holdsIndex = false, .digestRecord = true, .tokenizerRecord = true};

// The forms chosen by a prefix come first, so their paths never reach the
// rows below; then the XML test: an address ending in .xml is an XML file.
const FormEntry kForms[] = {
    {DictionaryForm::kLmdb, PathStartsWith, kLmdbPrefix, kLmdbTraits, AlwaysWritable, MakeLmdbStore},
    {DictionaryForm::kRedis, RedisPath, nullptr, kRedisTraits, AlwaysWritable, MakeRedisStore},
    {DictionaryForm::kXml, PathContains, ".XML", TableTraits("xml"), WritableUnlessAddress, MakeXmlStore},
    {DictionaryForm::kRemote, PathContains, "HTTP://", TableTraits("remote"), NeverWritable, MakeRemoteStore},
    {DictionaryForm::kText, AnyPath, nullptr, TableTraits("text"), AlwaysWritable, MakeTextStore},
};

}  // namespace

bool PathStartsWith(const char* path, const char* marker) { return StartsWithNoCase(path, marker); }

bool PathContains(const char* path, const char* marker) { return FindNoCase(path, marker) != nullptr; }

bool AnyPath(const char*, const char*) { return true; }

bool RedisPath(const char* path, const char*) { return IsRedisPath(path); }

bool AlwaysWritable(const char*) { return true; }

bool NeverWritable(const char*) { return false; }

bool WritableUnlessAddress(const char* path) { return std::strstr(path, "://") == nullptr; }

std::span<const FormEntry> DictionaryForms() { return kForms; }

// A null path is tried as the empty string. Rows are tried in span order, and the first whose
// `selects` accepts the path together with its own marker wins.
const FormEntry* FormForPath(std::span<const FormEntry> forms, const char* path) {
  for (const FormEntry& entry : forms) {
    if (entry.selects(path != nullptr ? path : "", entry.marker)) return &entry;
  }
  return nullptr;
}

const FormEntry& FormForPath(const char* path) {
  const FormEntry* entry = FormForPath(kForms, path);
  // The last row, the text form, is the answer when no row selects the path. With kForms that
  // row's AnyPath accepts every path, the empty one included.
  return entry != nullptr ? *entry : kForms[std::size(kForms) - 1];
}

DictionaryForm SelectDictionaryForm(const char* path) { return FormForPath(path).form; }

bool PathWritable(const char* path) { return FormForPath(path).writable(path != nullptr ? path : ""); }

std::unique_ptr<DictionaryStore> MakeStoreFor(const char* path, TokenDictionary& table) {
  const FormEntry& form = FormForPath(path);
  // The maker receives the same null-to-empty path that chose the row, along with that row's
  // traits.
  return form.make(path != nullptr ? path : "", table, form.traits);
}

}  // namespace rurizuvod

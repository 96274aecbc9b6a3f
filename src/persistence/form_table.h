// The table of dictionary forms: which form a dictionary path selects, what
// the form says about itself, and how its store is made. Adding a form is one
// class behind store_interface.h and one row here, in the order rows are
// tried: a form chosen by a prefix ("lmdb:FOLDER", "redis://...",
// "redis+unix://...") goes before the forms chosen by text anywhere in the
// path, so that its paths never reach them.
#pragma once

#include <memory>
#include <span>

#include "dictionary/token_dictionary.h"
#include "persistence/store_interface.h"

namespace rurizuvod {

enum class DictionaryForm { kLmdb, kRedis, kXml, kRemote, kText };

// How a path selects a form: the path begins with the marker, holds it
// anywhere, or is any path at all (the last row). Markers compare without
// regard to ASCII case.
bool PathStartsWith(const char* path, const char* marker);
bool PathContains(const char* path, const char* marker);
bool AnyPath(const char* path, const char* marker);
// A Redis address, "redis://", "redis+unix://" or "redis+sentinel://"
// (persistence/forms/redis/redis_address.h).
bool RedisPath(const char* path, const char* marker);

// The `writable` answers: always, never, and unless the path is an address.
bool AlwaysWritable(const char* path);
bool NeverWritable(const char* path);
bool WritableUnlessAddress(const char* path);

using MakeStore = std::unique_ptr<DictionaryStore> (*)(const char* path, TokenDictionary& table,
                                                       const StoreTraits& traits);

struct FormEntry {
  DictionaryForm form;
  bool (*selects)(const char* path, const char* marker);
  const char* marker;
  StoreTraits traits;
  // Whether a dictionary at the path can be written at all (false: a form
  // that reads from an address).
  bool (*writable)(const char* path);
  // A store of this form for the dictionary at `path`, not opened yet; it
  // keeps `traits` (this row's) as its own. Only a table form uses `table`.
  MakeStore make;
};

// Every form, in the order paths are tried.
std::span<const FormEntry> DictionaryForms();

// The first row of `forms` the path selects, or nullptr.
const FormEntry* FormForPath(std::span<const FormEntry> forms, const char* path);
// The row of DictionaryForms() the path selects ("lmdb:" at the start: the
// LMDB store, else ".XML" anywhere: the XML file, else "HTTP://" anywhere:
// the remote session, else the text file).
const FormEntry& FormForPath(const char* path);

DictionaryForm SelectDictionaryForm(const char* path);

// Whether the dictionary at `path` can be written (its row's `writable`).
bool PathWritable(const char* path);

// A new store of the form the path selects, for that path.
std::unique_ptr<DictionaryStore> MakeStoreFor(const char* path, TokenDictionary& table);

}  // namespace rurizuvod

// The form table: which row a path selects, prefix rows before the others,
// and what each form says about itself.
#include "persistence/form_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rurizuvod {
namespace {

TEST(FormTableTest, PathSelectsTheForm) {
  const struct {
    const char* path;
    DictionaryForm form;
  } cases[] = {
      {"/var/dict/spam.XML", DictionaryForm::kXml},
      {"/var/dict/spam.xml", DictionaryForm::kXml},
      {"/var/dict/spam.xml.bak", DictionaryForm::kXml},
      {"HtTp://filter.example/dict", DictionaryForm::kRemote},
      {"http://filter.example/dict.Xml", DictionaryForm::kXml},
      {"https://filter.example/dict", DictionaryForm::kText},
      {"/var/dict/spam.tab", DictionaryForm::kText},
      {"", DictionaryForm::kText},
      {"redis://127.0.0.1/dict.xml", DictionaryForm::kRedis},
      {"REDIS+UNIX:///run/redis/redis.sock", DictionaryForm::kRedis},
      {"http://example.org/redis://x", DictionaryForm::kRemote},
      {"/srv/redis://x", DictionaryForm::kText},
      {"rediss://127.0.0.1", DictionaryForm::kText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SelectDictionaryForm(c.path), c.form);
  }
  EXPECT_EQ(SelectDictionaryForm(nullptr), DictionaryForm::kText);
}

TEST(FormTableTest, TheFileFormsHoldTheTableAndNoRecords) {
  std::vector<std::string> names;
  for (const FormEntry& form : DictionaryForms()) {
    names.push_back(form.traits.name);
    // A store form (chosen by a prefix or an address) keeps nothing in
    // memory and both records; a file form holds the table and no record.
    const bool storeForm = form.form == DictionaryForm::kLmdb || form.form == DictionaryForm::kRedis;
    EXPECT_EQ(form.traits.holdsIndex, !storeForm) << form.traits.name;
    EXPECT_EQ(form.traits.digestRecord, storeForm) << form.traits.name;
    EXPECT_EQ(form.traits.tokenizerRecord, storeForm) << form.traits.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"lmdb", "redis", "xml", "remote", "text"}));
}

// A table with prefix rows ahead of the standard ones, as the database and
// server forms join it: a prefix selects in any letter case and only at the
// start, and its paths never reach the rows below.
TEST(FormTableTest, PrefixRowsGoFirstAndMatchOnlyAtTheStart) {
  std::vector<FormEntry> table;
  const StoreTraits lmdb{"lmdb", false, true, true};
  const StoreTraits redis{"redis", false, true, true};
  table.push_back({DictionaryForm::kText, PathStartsWith, "lmdb:", lmdb, AlwaysWritable, nullptr});
  table.push_back({DictionaryForm::kText, PathStartsWith, "redis://", redis, AlwaysWritable, nullptr});
  table.push_back({DictionaryForm::kText, PathStartsWith, "redis+unix://", redis, AlwaysWritable, nullptr});
  for (const FormEntry& form : DictionaryForms()) table.push_back(form);
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"lmdb:/var/lib/rurizuvod/dict", "lmdb"},
      {"LMDB:/var/lib/rurizuvod/dict.xml", "lmdb"},
      {"/var/lmdb:dict", "text"},
      {"Redis://:secret@127.0.0.1:6379/2?prefix=site", "redis"},
      {"redis+UNIX:///run/redis/redis.sock?db=1", "redis"},
      {"redis://cache.example/dict.xml", "redis"},
      {"http://example.org/redis://x", "remote"},
      {"/srv/dict.XML", "xml"},
      {"lmdb", "text"},
  };
  for (const auto& c : cases) {
    const FormEntry* form = FormForPath(table, c.path);
    ASSERT_NE(form, nullptr) << c.path;
    EXPECT_STREQ(form->traits.name, c.name) << c.path;
  }
  EXPECT_EQ(FormForPath(std::span<const FormEntry>(table.data(), 3), "/var/dict.tab"), nullptr);
}

}  // namespace
}  // namespace rurizuvod

// Replays every seed of the text dictionary fuzz corpus through the fuzz
// target, so inputs found by fuzzing stay covered without libFuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/folder_listing.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace rurizuvod {
namespace {

TEST(TextDictionaryFuzzCorpus, EverySeedRunsCleanly) {
  const std::string folder = RURIZUVOD_TEXT_DICTIONARY_CORPUS;
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(folder.c_str(), &entries));
  int replayed = 0;
  for (const FolderEntry& entry : entries) {
    if (entry.isFolder) continue;
    const std::string bytes = testing::ReadFile(folder + "/" + entry.name);
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace rurizuvod

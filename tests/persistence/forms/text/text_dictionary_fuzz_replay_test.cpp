// Replays every seed of the text dictionary fuzz corpus through the fuzz target, so
// inputs found by fuzzing stay covered without libFuzzer.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace rurizuvod {
namespace {

TEST(TextDictionaryFuzzCorpus, EverySeedRunsCleanly) {
  testing::ReplayFuzzCorpus(RURIZUVOD_TEXT_DICTIONARY_CORPUS, LLVMFuzzerTestOneInput);
}

}  // namespace
}  // namespace rurizuvod

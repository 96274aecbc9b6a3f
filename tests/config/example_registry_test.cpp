// examples/registry.reg, which the package installs for administrators to
// copy: it names every value the programs read, holds each at its default,
// and its recommended opt-ins take effect once uncommented.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "config/filter_settings.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

const std::string kExample = std::string(RURIZUVOD_SOURCE_DIR) + "/examples/registry.reg";

// Every value name the engine reads from the store, from its sources.
std::set<std::string> NamesTheEngineReads() {
  const std::regex read(
      R"re((?:ReadDwordOr|ReadRegistryDword|ReadRegistryString|ReadRegistryDwordWhenChanged|ReadAddressList)\((?:k\w+,\s*)?"([^"]+)")re");
  std::set<std::string> names;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(RURIZUVOD_SOURCE_DIR) + "/src")) {
    if (entry.path().extension() != ".cpp") continue;
    const std::string text = testing::ReadFile(entry.path().string());
    for (std::sregex_iterator it(text.begin(), text.end(), read), end; it != end; ++it)
      names.insert((*it)[1]);
  }
  return names;
}

TEST(ExampleRegistry, NamesEveryValueTheProgramsRead) {
  const std::string example = testing::ReadFile(kExample);
  const std::set<std::string> names = NamesTheEngineReads();
  EXPECT_GE(names.size(), 15u);  // the scan still finds the reads
  for (const std::string& name : names) {
    EXPECT_NE(example.find("\"" + name + "\"="), std::string::npos) << name;
  }
}

// The three recommended opt-ins: all 0 as shipped, all 1 once taken.
void ExpectSettings(int32_t optIns) {
  FilterSettings defaults;
  Settings() = FilterSettings{};
  LoadFilterSettings();
  const FilterSettings& s = Settings();
  EXPECT_EQ(s.calculationMode, defaults.calculationMode);
  EXPECT_EQ(s.processHtml, defaults.processHtml);
  EXPECT_DOUBLE_EQ(s.purgeSignificance, defaults.purgeSignificance);
  EXPECT_EQ(s.minimumTokenCount, defaults.minimumTokenCount);
  EXPECT_EQ(s.trainingMode, 0);
  EXPECT_EQ(s.hamTolerance, 5);
  EXPECT_EQ(s.spamTolerance, 5);
  EXPECT_EQ(s.reportingMode, 1);
  EXPECT_EQ(s.headerTokens, 0);
  EXPECT_EQ(s.storeTimeoutMs, kDefaultStoreTimeoutMs);
  EXPECT_EQ(GetAutoTrainUpdateInterval(), 1800);
  EXPECT_EQ(s.tokenPrior, 0);
  EXPECT_EQ(s.combiningMethod, optIns);
  EXPECT_EQ(s.tokenizer, optIns);
  EXPECT_EQ(s.scoreSpread, optIns);
}

TEST(ExampleRegistry, HoldsTheDefaultsAndTheRecommendedOptIns) {
  testing::ScopedRegistry registry;
  const std::string example = testing::ReadFile(kExample);
  registry.Write(example);
  {
    SCOPED_TRACE("as shipped");
    ExpectSettings(0);
  }
  const std::string marker = "\n; RECOMMENDED ";
  std::string recommended = example;
  int taken = 0;
  for (std::size_t at; (at = recommended.find(marker)) != std::string::npos; ++taken)
    recommended.erase(at + 1, marker.size() - 1);
  EXPECT_EQ(taken, 3);
  registry.Write(recommended);
  {
    SCOPED_TRACE("recommended lines taken");
    ExpectSettings(1);
  }
}

}  // namespace
}  // namespace rurizuvod

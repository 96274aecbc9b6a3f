// Double-word writes: the signal flags, the counters with their reporting
// switch and one-time warning, and failed writes.
#include "config/registry_write.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "config/filter_settings.h"
#include "config/registry_read.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::FileExists;
using testing::ScopedRegistry;
using testing::TempDir;

// Points the store at a file in a folder that does not exist.
class UnwritableStore {
 public:
  // Points RURIZUVOD_REGISTRY at a file inside a "missing" subfolder that is never created, so
  // every write fails with ENOENT; the final 1 replaces any value already set.
  UnwritableStore() { ::setenv("RURIZUVOD_REGISTRY", dir_.File("missing/registry.reg").c_str(), 1); }
  // Removes the variable instead of restoring an earlier value, so a test that uses this class
  // cannot depend on a value set before it.
  ~UnwritableStore() { ::unsetenv("RURIZUVOD_REGISTRY"); }
  // True only while the "missing" folder is still absent, showing that a failed write created no
  // folders along the way.
  bool LeftNothing() const { return !FileExists(dir_.File("missing")); }

 private:
  TempDir dir_;
};

TEST(RegistryWrite, FlagsAreWrittenAsDoubleWords) {
  ScopedRegistry registry;
  // RequestReload also reports 1 on the unwritable store in the next test, so its result does not
  // follow whether the store can be written.
  EXPECT_EQ(RequestReload(), 1);
  EXPECT_EQ(SetRegistryDword(kFilterKey, "Bayesian-Save", 1), 1);
  EXPECT_EQ(SetRegistryDword(kFilterKey, "Bayesian-Reload", 0), 1);
  EXPECT_EQ(SetRegistryDword(kFilterKey, "Bayesian-Reload", 1), 1);
  // "Bayesian-Reload" comes before "Bayesian-Save" even though it was written after it, and its
  // second write replaced the 0 instead of adding a second line.
  EXPECT_EQ(testing::ReadFile(registry.path()),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + std::string(kFilterKey) +
                "]\r\n\"Bayesian-Reload\"=dword:00000001\r\n\"Bayesian-Save\"=dword:00000001\r\n\r\n");
  int32_t value = 0;
  EXPECT_EQ(ReadRegistryDword(kFilterKey, "Bayesian-Save", &value), 1);
  EXPECT_EQ(value, 1);
  // The error text starts as "stale" so that the check below proves a successful write clears it,
  // not merely leaves it alone.
  std::string error = "stale";
  // WriteRegistryDword returns 0 on success, while SetRegistryDword returns 1. A negative value
  // survives as a signed double word and reads back as -5.
  EXPECT_EQ(WriteRegistryDword(kFilterKey, "Negative", -5, &error), 0);
  EXPECT_EQ(error, "");
  EXPECT_EQ(ReadRegistryDword(kFilterKey, "Negative", &value), 1);
  EXPECT_EQ(value, -5);
}

TEST(RegistryWrite, FailedWriteGivesTheSystemCodeAndText) {
  UnwritableStore store;
  std::string error;
  // On failure the errno value itself is returned, and the error text comes from strerror.
  EXPECT_EQ(WriteRegistryDword(kFilterKey, "Bayesian-Save", 1, &error), ENOENT);
  EXPECT_EQ(error, std::strerror(ENOENT));
  EXPECT_EQ(SetRegistryDword(kFilterKey, "Bayesian-Save", 1), 0);
  EXPECT_EQ(RequestReload(), 1);
  // Settings() is shared across tests, so each test sets reportingMode itself before publishing
  // counters.
  EXPECT_TRUE(store.LeftNothing());
}

TEST(RegistryWrite, CountersFollowTheReportingMode) {
  ScopedRegistry registry;
  Settings().reportingMode = 0;
  // With reporting off, PublishCounter still returns 1 but leaves the store untouched, so no file
  // is created.
  EXPECT_EQ(PublishCounter(kCountersKey, "Bayesian Dictionary Current Spam", 12), 1);
  EXPECT_FALSE(FileExists(registry.path()));

  Settings().reportingMode = 1;
  EXPECT_EQ(PublishCounter(kCountersKey, "Bayesian Dictionary Current Spam", 12), 1);
  EXPECT_EQ(PublishCounter(kCountersKey, "Bayesian Dictionary Current Ham", 34), 1);
  int32_t spam = 0;
  int32_t ham = 0;
  EXPECT_EQ(ReadRegistryDword(kCountersKey, "Bayesian Dictionary Current Spam", &spam), 1);
  EXPECT_EQ(ReadRegistryDword(kCountersKey, "Bayesian Dictionary Current Ham", &ham), 1);
  EXPECT_EQ(spam, 12);
  EXPECT_EQ(ham, 34);
  char text[8];
  EXPECT_EQ(ReadRegistryString(kFilterKey, "Anything", text, sizeof text),
            0);  // the parent exists, empty
  // No write failed here, so the one-time warning flag stays clear.
  EXPECT_EQ(CounterWarningGiven(), 0);
}

TEST(RegistryWrite, OnlyTheFirstFailedCounterComposesTheWarning) {
  UnwritableStore store;
  DebugTraceCapture trace;
  Settings().reportingMode = 1;
  EXPECT_EQ(CounterWarningGiven(), 0);
  // A failed counter write still returns 1 from PublishCounter; the failure shows only through the
  // warning flag and the trace.
  EXPECT_EQ(PublishCounter(kCountersKey, "Bayesian Dictionary Current Spam", 1), 1);
  EXPECT_EQ(PublishCounter(kCountersKey, "Bayesian Dictionary Current Ham", 2), 1);
  EXPECT_EQ(CounterWarningGiven(), 1);
  std::vector<std::string> traced = trace.Take();
  ASSERT_EQ(traced.size(), 1u);
  // Only one trace line appears, and it names the first failing item (Spam), not Ham.
  EXPECT_EQ(traced[0],
            "QV-IXXXX: Unable to save queue statistics for service. The service account may not have "
            "permission to write to the registry path " +
                std::string(kCountersKey) + ", item Bayesian Dictionary Current Spam\n");
  EXPECT_TRUE(store.LeftNothing());
}

}  // namespace
}  // namespace rurizuvod

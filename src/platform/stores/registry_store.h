// The local-machine registry hive, kept in one registry export file.
//
// The file is `$RURIZUVOD_REGISTRY` when that is set and not empty, else
// /var/lib/rurizuvod/registry.reg, looked up at every access. A missing or
// unreadable file is an empty hive. Key paths given here are relative to
// HKEY_LOCAL_MACHINE; they and value names compare without regard to ASCII
// letter case.
//
// Reads share a parsed copy of the file that is parsed again only when the
// file's identity (device, inode, size, times) changes; they are safe from
// several threads. A write locks the store against other writers (flock on
// "<store>.lock", created readable and writable by its owner only), re-reads
// the file, changes the one value's line and puts the whole file in place
// with one rename, so readers never see a half-written file and concurrent
// writers in any process lose nothing. The wait for the lock is bounded: a
// writer that cannot have it while the store stays unchanged for
// kRegistryLockWait prints one line and fails (a lock held by writers that
// keep changing the store is waited for). A store whose bytes hold neither
// a header nor a section is never written over either (it prints one line
// and fails).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "registry/registry_hive.h"

namespace rurizuvod {

// How long a write waits for the store's lock while nobody changes the
// store, and how often it tries.
inline constexpr std::chrono::seconds kRegistryLockWait{3};
inline constexpr std::chrono::milliseconds kRegistryLockRetry{1};

// The store file's path as of now.
std::string RegistryStorePath();

// The hive as the store file holds it now (empty when there is none).
std::shared_ptr<const Hive> ReadRegistryHive();

// Which version of the store a value was read from, for callers that keep
// what they read and ask again and again (the filter's flags, at every
// message): one stat of the store file, no lock, no allocation while the
// path stays the same. Two versions are equal only when the path, the file's
// identity (device, inode, size, times) and the count of this process's own
// writes all match: a rewrite within one clock tick can leave the identity
// as it was, so the process never trusts it across its own write.
struct RegistryStoreVersion {
  std::string path;
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;
  uint64_t ownWrites = 0;

  bool operator==(const RegistryStoreVersion& other) const = default;
};

// Fills `version` with the store's version as of now; reuses its path text.
void TakeRegistryStoreVersion(RegistryStoreVersion* version);

// An open key for reading. It sees the hive as it was when opened; closing
// is the destructor's job.
class RegistryKeyHandle {
 public:
  // Opens an existing key; false when it does not exist. "" is the root.
  bool Open(const char* keyPath);

  // Copies the value's bytes into `data` when they fit in `room` bytes and
  // stores their count in *length and the type in *type (either may be
  // null). False, with nothing copied, when the key is not open, the value
  // is absent, or it is larger than `room`. A null name is the unnamed value.
  bool QueryValue(const char* valueName, uint32_t* type, void* data, std::size_t room,
                  std::size_t* length) const;

 private:
  std::shared_ptr<const Hive> hive_;
  const HiveKey* key_ = nullptr;  // null while the key holds no values
  bool open_ = false;
};

// Creates the key path (any missing keys included) and sets one value.
// Returns 0, or the errno value of the failure with its text in *errorText
// (when given): ETIMEDOUT when the lock stayed taken, EILSEQ for a store that
// is not registry text. A failed write leaves the store file as it was.
int WriteRegistryValue(const char* keyPath, const char* valueName, uint32_t type, std::string_view data,
                       std::string* errorText);

}  // namespace rurizuvod

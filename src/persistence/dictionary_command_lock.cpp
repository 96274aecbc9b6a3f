// Locking a dictionary file for the length of one command.
#include "persistence/dictionary_command_lock.h"

#include <cstring>
#include <string>

#include "base/limits.h"
#include "persistence/form_table.h"
#include "platform/output/console.h"

namespace rurizuvod {

DictionaryCommandLock::DictionaryCommandLock(const char* dictionaryPath) {
  // A "://" marks an address, which takes no lock.
  if (dictionaryPath == nullptr || std::strstr(dictionaryPath, "://") != nullptr) return;
  if (strnlen(dictionaryPath, kPathSize) > kMaxPathLength) return;
  // Only forms that hold their index in a table take the lock.
  if (!FormForPath(dictionaryPath).traits.holdsIndex) return;
  const std::string lockPath = std::string(dictionaryPath) + ".lock";
  // The code goes on to wait only when the lock opened, TryLock failed and no error was set, which
  // means another command holds the lock.
  if (!lock_.Open(lockPath.c_str()) || lock_.TryLock() || lock_.error() != 0) return;
  ConsolePrint("Waiting for another command to finish with dictionary %s\n", dictionaryPath);
  lock_.Lock();
}

}  // namespace rurizuvod

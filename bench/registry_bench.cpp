// Parse, read and write times of a large registry store: N keys of two values
// each, as a whole-hive export gives them.
//
// Usage: registry_bench        runs of 1,000, 10,000 and 40,000 keys
//        registry_bench N      one run of N keys
// The store lives in a fresh folder under /tmp that is removed afterwards.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/stores/registry_store.h"
#include "registry/registry_text.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string KeyName(int id) {
  char name[48];
  std::snprintf(name, sizeof name, "SOFTWARE\\Vendor\\Product\\Key%06d", id);
  return name;
}

std::string StoreText(int keys) {
  std::string text = "REGEDIT4\r\n\r\n";
  for (int i = 0; i < keys; ++i) {
    text += "[HKEY_LOCAL_MACHINE\\" + KeyName(i) + "]\r\n";
    text += "\"Name\"=\"value text\"\r\n";
    text += "\"Count\"=dword:0000001e\r\n\r\n";
  }
  return text;
}

void RunOne(int keys) {
  const std::string text = StoreText(keys);

  Clock::time_point start = Clock::now();
  rurizuvod::Hive hive;
  rurizuvod::ParseRegistryText(text, &hive);
  double parse = Seconds(start);

  char folder[] = "/tmp/rz-registry-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return;
  const std::string path = std::string(folder) + "/registry.reg";
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  ::setenv("RURIZUVOD_REGISTRY", path.c_str(), 1);

  // The first read parses the file; the 1,000 after it use the shared copy.
  start = Clock::now();
  rurizuvod::RegistryKeyHandle first;
  first.Open(KeyName(keys - 1).c_str());
  double firstRead = Seconds(start);
  start = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    rurizuvod::RegistryKeyHandle handle;
    handle.Open(KeyName((i * 7919) % keys).c_str());
    char bytes[4];
    handle.QueryValue("count", nullptr, bytes, sizeof bytes, nullptr);
  }
  double reads = Seconds(start);

  start = Clock::now();
  const char one[4] = {1, 0, 0, 0};
  int code = rurizuvod::WriteRegistryValue(KeyName(keys / 2).c_str(), "Count", rurizuvod::kRegDword,
                                           std::string_view(one, 4), nullptr);
  double write = Seconds(start);

  std::printf("%6d keys (%5.1f MB): parse %8.3f s, first read %8.3f s, ", keys,
              static_cast<double>(text.size()) / 1e6, parse, firstRead);
  std::printf("1000 reads %8.3f s, write %8.3f s%s\n", reads, write, code == 0 ? "" : " (write failed)");
  std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    RunOne(std::atoi(argv[1]));
    return 0;
  }
  for (int keys : {1000, 10000, 40000}) RunOne(keys);
  return 0;
}

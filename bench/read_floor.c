/* The read floor: lists each folder given, then opens, reads and closes every
   regular file in it, which is the least any command over those files does. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buffer[1 << 16];
  char path[4096];
  unsigned long long bytes = 0;
  unsigned long files = 0;
  for (int i = 1; i < argc; ++i) {
    DIR* folder = opendir(argv[i]);
    if (folder == NULL) continue;
    struct dirent* entry;
    while ((entry = readdir(folder)) != NULL) {
      if (entry->d_name[0] == '.') continue;
      if (snprintf(path, sizeof path, "%s/%s", argv[i], entry->d_name) >= (int)sizeof path) continue;
      int fd = open(path, O_RDONLY);
      if (fd < 0) continue;
      ssize_t got;
      while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes += (unsigned long long)got;
      close(fd);
      ++files;
    }
    closedir(folder);
  }
  printf("%lu files, %llu bytes\n", files, bytes);
  return 0;
}

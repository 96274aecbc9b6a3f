/* The machine's own scaling for the filter host's pattern: N threads take the
   message paths of a command file (one <FILENAME>...</FILENAME> a line) a few
   at a time and open, read and close each, optionally passing over its bytes
   a number of times as stand-in work. Prints files per second, so the
   filter host's speed-up over threads can be set beside what the same number
   of threads gets out of this machine with no shared state at all.

     threaded_read_floor COMMANDS THREADS [PASSES]                          */
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kPathsPerTurn = 8, kBlock = 1 << 16 };

struct Work {
  char** paths;
  size_t count;
  int passes;
  atomic_size_t next;
};

struct Worker {
  pthread_t thread;
  struct Work* work;
  unsigned long long sum;
};

static void* Run(void* argument) {
  struct Worker* self = argument;
  struct Work* work = self->work;
  char* block = malloc(kBlock);
  if (block == NULL) return NULL;
  unsigned long long sum = 0;
  for (size_t first = atomic_fetch_add(&work->next, kPathsPerTurn); first < work->count;
       first = atomic_fetch_add(&work->next, kPathsPerTurn)) {
    size_t end = first + kPathsPerTurn < work->count ? first + kPathsPerTurn : work->count;
    for (size_t i = first; i < end; ++i) {
      int fd = open(work->paths[i], O_RDONLY);
      if (fd < 0) continue;
      ssize_t got;
      while ((got = read(fd, block, kBlock)) > 0) {
        for (int pass = 0; pass < work->passes; ++pass) {
          for (ssize_t b = 0; b < got; ++b) sum = sum * 31 + (unsigned char)block[b];
        }
      }
      close(fd);
    }
  }
  free(block);
  self->sum = sum;
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    printf("usage: threaded_read_floor COMMANDS THREADS [PASSES]\n");
    return 2;
  }
  int threads = atoi(argv[2]);
  int passes = argc > 3 ? atoi(argv[3]) : 0;
  if (threads < 1 || threads > 256 || passes < 0) return 2;
  FILE* commands = fopen(argv[1], "r");
  if (commands == NULL) return 2;

  struct Work work = {NULL, 0, passes, 0};
  size_t room = 0;
  char line[4096];
  while (fgets(line, sizeof line, commands) != NULL) {
    char* from = strstr(line, "<FILENAME>");
    char* to = from != NULL ? strstr(from, "</FILENAME>") : NULL;
    if (to == NULL) continue;
    from += strlen("<FILENAME>");
    if (work.count == room) {
      room = room != 0 ? room * 2 : 1024;
      char** grown = realloc(work.paths, room * sizeof *grown);
      if (grown == NULL) return 2;
      work.paths = grown;
    }
    work.paths[work.count++] = strndup(from, (size_t)(to - from));
  }
  fclose(commands);

  struct Worker* workers = calloc((size_t)threads, sizeof *workers);
  if (workers == NULL) return 2;
  struct timespec start, stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int t = 0; t < threads; ++t) {
    workers[t].work = &work;
    pthread_create(&workers[t].thread, NULL, Run, &workers[t]);
  }
  unsigned long long sum = 0;
  for (int t = 0; t < threads; ++t) {
    pthread_join(workers[t].thread, NULL);
    sum ^= workers[t].sum;
  }
  clock_gettime(CLOCK_MONOTONIC, &stop);
  double seconds = (double)(stop.tv_sec - start.tv_sec) + (double)(stop.tv_nsec - start.tv_nsec) / 1e9;
  printf("files: %zu, threads: %d, passes: %d, seconds: %f, per second: %.0f (%llx)\n", work.count, threads,
         passes, seconds, seconds > 0 ? (double)work.count / seconds : 0.0, sum & 0xff);
  for (size_t i = 0; i < work.count; ++i) free(work.paths[i]);
  free(work.paths);
  free(workers);
  return 0;
}

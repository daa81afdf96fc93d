/* Stands in for FFmpeg in the benchmarks: answers "-version", otherwise reports a 10-minute input
 * and writes FAKE_FFMPEG_LINES progress lines (default 10000) FAKE_FFMPEG_INTERVAL_US apart,
 * noting the CLOCK_MONOTONIC nanoseconds right after each write in FAKE_FFMPEG_LOG, then creates
 * the output file named by its last argument and exits 0. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static long env_number(const char* name, long fallback) {
  const char* text = getenv(name);
  return text != NULL ? strtol(text, NULL, 10) : fallback;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "-version") == 0) {
    puts("ffmpeg version bench-stand-in");
    return 0;
  }
  const long lines = env_number("FAKE_FFMPEG_LINES", 10000);
  const long interval_us = env_number("FAKE_FFMPEG_INTERVAL_US", 0);
  const char* log_path = getenv("FAKE_FFMPEG_LOG");
  FILE* log = log_path != NULL ? fopen(log_path, "w") : NULL;

  const char duration[] = "  Duration: 00:10:00.00, start: 0.000000, bitrate: N/A\n";
  if (write(2, duration, sizeof duration - 1) < 0) return 1;
  for (long i = 0; i < lines; ++i) {
    /* 600 s in `lines` steps: every line carries a value. */
    const double t = 600.0 * (double)i / (double)lines;
    const int whole = (int)t;
    char line[96];
    const int n = snprintf(line, sizeof line, "out_time=%02d:%02d:%02d.%06d\n", whole / 3600,
                           (whole / 60) % 60, whole % 60, (int)((t - whole) * 1e6));
    if (write(1, line, (size_t)n) < 0) return 1;
    if (log != NULL) fprintf(log, "%lld\n", now_ns());
    if (interval_us > 0) usleep((useconds_t)interval_us);
  }
  if (log != NULL) fclose(log);
  if (argc > 1) {
    const char* output = argv[argc - 1];
    if (strncmp(output, "file:", 5) == 0) output += 5;
    FILE* file = fopen(output, "w");
    if (file != NULL) fclose(file);
  }
  return 0;
}

// The least a program can do for quorvanta's job, in C against musl: one
// reading of the clock, the stamp, one write of TMPSET.BAT. bench/run
// measures the builds of quorvanta against it; it refuses no name and reports
// no failure beyond its exit status.
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "usage_text.h"

static const char kUsage[] = QUORVANTA_USAGE_1 "\r\n" QUORVANTA_USAGE_2
    "\r\n" QUORVANTA_USAGE_3 "\r\n";

static char* put_two_digits(char* out, int value) {
  *out++ = (char)('0' + value / 10 % 10);
  *out++ = (char)('0' + value % 10);
  return out;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    (void)write(STDOUT_FILENO, kUsage, sizeof kUsage - 1);
    return 1;
  }
  struct timespec now;
  struct tm local;
  clock_gettime(CLOCK_REALTIME, &now);
  localtime_r(&now.tv_sec, &local);

  char line[4 + 40 + 1 + 13 + 2];
  char* end = line;
  memcpy(end, "SET ", 4);
  end += 4;
  const size_t name_length = strnlen(argv[1], 40);
  memcpy(end, argv[1], name_length);
  end += name_length;
  *end++ = '=';
  end = put_two_digits(end, local.tm_year);
  end = put_two_digits(end, local.tm_mon + 1);  // tm_mon is 0 to 11
  end = put_two_digits(end, local.tm_mday);
  *end++ = '-';
  end = put_two_digits(end, local.tm_hour);
  end = put_two_digits(end, local.tm_min);
  end = put_two_digits(end, local.tm_sec);
  *end++ = '\r';
  *end++ = '\n';

  const int fd = open("TMPSET.BAT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd == -1) return 1;
  const ssize_t size = end - line;
  const int written = write(fd, line, (size_t)size) == size;
  return close(fd) == 0 && written ? 0 : 1;
}

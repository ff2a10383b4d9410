// The operating-system services on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "platform.h"

// The linker's mark of the first byte of the executable's image.
extern "C" const char __executable_start[];

namespace {

// How long a run waits for another that holds the batch file: polled, so
// that the wait has an end.
constexpr long kLockPollNanoseconds = 10 * 1000 * 1000;
constexpr int kMaxLockPolls = 200;

// Gives an errno value the meaning it shares with the failure report's
// message table; any other stays its own number.
IoResult posix_error(int error_number) {
  switch (error_number) {
    case ENOENT:
      return 2;  // File not found
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;  // Invalid filename
    case EMFILE:
    case ENFILE:
      return 4;  // Too many open files
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;  // File access denied
    case ENOSPC:
    case EDQUOT:
      return 101;  // Disk full
    default:
      return kUntranslatedError | error_number;
  }
}

// Takes the exclusive lock on fd, waiting for a holder up to
// kMaxLockPolls times. Returns 0 when locked or when the file system has no
// locks, else the error.
IoResult lock_for_writing(int fd) {
  for (int polls = 0;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return 0;  // No locks here: go on without.
    if (polls++ == kMaxLockPolls) return posix_error(errno);
    const timespec pause{0, kLockPollNanoseconds};
    // An interrupted pause only makes the wait a little shorter.
    (void)nanosleep(&pause, nullptr);
  }
}

LocalDateTime fields_of(const tm& time, uint16_t millisecond) {
  return LocalDateTime{
      static_cast<uint16_t>(time.tm_year + 1900),
      static_cast<uint16_t>(time.tm_mon + 1),  // tm_mon is 0 to 11
      static_cast<uint16_t>(time.tm_mday),
      static_cast<uint16_t>(time.tm_hour),
      static_cast<uint16_t>(time.tm_min),
      static_cast<uint16_t>(time.tm_sec),
      millisecond,
  };
}

// What gmtime_r gives of seconds since 1970, at a tenth of its cost, which
// the run's every value would pay (Howard Hinnant's civil_from_days). UTC has
// no leap seconds in POSIX time.
LocalDateTime utc_fields_of(time_t seconds, uint16_t millisecond) {
  time_t days = seconds / 86400;
  time_t second_of_day = seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  // Eras of 400 years from 1 March 0000, so that the leap day ends a year.
  days += 719468;
  const time_t era = (days >= 0 ? days : days - 146096) / 146097;
  const time_t day_of_era = days - era * 146097;
  const time_t year_of_era = (day_of_era - day_of_era / 1460 +
                              day_of_era / 36524 - day_of_era / 146096) /
                             365;
  const time_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const time_t month_from_march = (5 * day_of_year + 2) / 153;
  const time_t month =
      month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  return LocalDateTime{
      static_cast<uint16_t>(year_of_era + era * 400 + (month <= 2 ? 1 : 0)),
      static_cast<uint16_t>(month),
      static_cast<uint16_t>(day_of_year - (153 * month_from_march + 2) / 5 + 1),
      static_cast<uint16_t>(second_of_day / 3600),
      static_cast<uint16_t>(second_of_day / 60 % 60),
      static_cast<uint16_t>(second_of_day % 60),
      millisecond,
  };
}

const char* after_last_slash(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

void start_process() {
  // Blocked rather than ignored: one call for both. The failed write returns
  // EPIPE or EFBIG all the same, for the failure report to show, and the
  // pending signal goes with the process. Cannot fail for valid signals.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  sigaddset(&signals, SIGXFSZ);
  (void)sigprocmask(SIG_BLOCK, &signals, nullptr);
}

Arguments read_arguments(int argc, char** argv) {
  return arguments_from_vector(argc, argv);
}

bool is_batch_file_lead_byte(unsigned char byte) {
  (void)byte;  // The name's bytes are written as they came.
  return false;
}

ClockReading read_clock() {
  // CLOCK_REALTIME always exists, and localtime_r fails only for times
  // billions of years away.
  timespec now;
  (void)clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  (void)localtime_r(&now.tv_sec, &local);
  const auto millisecond = static_cast<uint16_t>(now.tv_nsec / 1000000);
  return ClockReading{
      fields_of(local, millisecond),
      utc_fields_of(now.tv_sec, millisecond),
      static_cast<int32_t>(local.tm_gmtoff / 60),
  };
}

IoResult create_file(const char* name, FileHandle* file) {
  // POSIX has no share modes. Truncating at the open would empty the file
  // under another run's write, whose tail would then follow a shorter line.
  const int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd == -1) return posix_error(errno);
  IoResult result = lock_for_writing(fd);
  // Only a regular file can be emptied: a device such as /dev/full gives
  // EINVAL and is written as it is.
  if (result == 0 && ftruncate(fd, 0) == -1 && errno != EINVAL) {
    result = posix_error(errno);
  }
  if (result != 0) {
    (void)close(fd);  // The first error is the one reported.
    return result;
  }
  *file = fd;
  return 0;
}

IoResult write_file(FileHandle file, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(static_cast<int>(file), data, size);
    if (written == -1) {
      if (errno == EINTR) continue;
      return posix_error(errno);
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

IoResult close_file(FileHandle file) {
  // Not retried on EINTR: Linux releases the descriptor in any case.
  if (close(static_cast<int>(file)) == -1) return posix_error(errno);
  return 0;
}

FileHandle standard_output_handle() { return STDOUT_FILENO; }

FileHandle standard_error_handle() { return STDERR_FILENO; }

bool is_console(FileHandle file) { return isatty(static_cast<int>(file)) == 1; }

size_t executable_name(char* name, size_t capacity) {
  char path[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
  const char* base;
  if (size > 0) {
    path[size] = '\0';
    base = after_last_slash(path);
  } else {
    base = after_last_slash(program_invocation_name);
  }
  const size_t length = strnlen(base, capacity - 1);
  memcpy(name, base, length);
  name[length] = '\0';
  return length;
}

uint32_t image_offset(const void* address) {
  return static_cast<uint32_t>(static_cast<const char*>(address) -
                               __executable_start);
}

void exit_process(int status) { _exit(status); }

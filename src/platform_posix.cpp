// The operating-system services on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform.h"

// The linker's mark of the first byte of the executable's image.
extern "C" const char __executable_start[];

namespace {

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
// kMaxHeldFilePauses times. Returns 0 when locked or when the file system has
// no locks, else the error.
IoResult lock_for_writing(int fd) {
  for (int polls = 0;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return 0;  // No locks here: go on without.
    if (polls++ == kMaxHeldFilePauses) return posix_error(errno);
    const timespec pause{0, kHeldFilePauseMilliseconds * 1000L * 1000L};
    // An interrupted pause only makes the wait a little shorter.
    (void)nanosleep(&pause, nullptr);
  }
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

UnixMilliseconds read_clock() {
  // CLOCK_REALTIME always exists.
  timespec now;
  (void)clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * int64_t{1000} + now.tv_nsec / 1000000;
}

bool utc_offset_at(UnixMilliseconds moment, int32_t* seconds) {
  // The zone database's rule for that very moment, its year's included.
  const time_t second = static_cast<time_t>(floor_divide(moment, 1000));
  tm local;
  if (localtime_r(&second, &local) == nullptr) return false;
  *seconds = static_cast<int32_t>(local.tm_gmtoff);
  return true;
}

IoResult file_write_time(const FilePath& path, UnixMilliseconds* moment) {
  // stat follows a link to its target. The path is the argument's own
  // bytes, NUL-terminated.
  struct stat status;
  if (stat(path.bytes, &status) == -1) return posix_error(errno);
  *moment = status.st_mtim.tv_sec * int64_t{1000} +
            status.st_mtim.tv_nsec / 1000000;
  return 0;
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

// Runs a command once and prints what its run cost after exec: the minor page
// faults it took and its peak resident memory in KiB, as "faults kib".
//
//   child_usage COMMAND [ARGUMENT...]
//
// The command's standard output goes to /dev/null; it must exit with status
// 0. The child is traced so that both figures are read from /proc at two
// stops: at the exec, where its fault count so far is taken off, and at the
// exit, before its memory is released. getrusage() is no help here: a child's
// peak there includes the memory its parent held before the exec, and the
// kernel's per-CPU counters leave it at 0 for a program of a few pages.
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

// Returns the minor faults of process pid so far (field 10 of its stat file).
static long minor_faults(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* file = fopen(path, "r");
  if (file == NULL) return -1;
  char text[1024];
  const size_t size = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[size] = '\0';
  // The command name in parentheses may hold blanks; the fields after it
  // start with the state, field 3.
  const char* at = strrchr(text, ')');
  long faults = -1;
  if (at == NULL ||
      sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %ld", &faults) != 1) {
    return -1;
  }
  return faults;
}

// Returns the value in KiB of the line key (such as "VmHWM:") of process
// pid's status file, or -1.
static long status_kib(pid_t pid, const char* key) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* file = fopen(path, "r");
  if (file == NULL) return -1;
  char line[256];
  long kib = -1;
  const size_t key_length = strlen(key);
  while (fgets(line, sizeof line, file) != NULL) {
    if (strncmp(line, key, key_length) == 0) {
      kib = strtol(line + key_length, NULL, 10);
      break;
    }
  }
  fclose(file);
  return kib;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: child_usage COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid == -1) {
    perror("child_usage: fork");
    return 2;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null == -1 || dup2(null, STDOUT_FILENO) == -1 ||
        ptrace(PTRACE_TRACEME, 0, NULL, NULL) == -1) {
      perror("child_usage: preparing the child");
      _exit(127);
    }
    // A traced process stops with SIGTRAP once its exec has succeeded.
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }

  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    fprintf(stderr, "child_usage: %s did not start\n", argv[1]);
    return 2;
  }
  const long faults_at_exec = minor_faults(pid);
  if (ptrace(PTRACE_SETOPTIONS, pid, NULL,
             (void*)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)) == -1 ||
      ptrace(PTRACE_CONT, pid, NULL, NULL) == -1) {
    perror("child_usage: ptrace");
    return 2;
  }
  // Other stops are signals the command gets; they are passed on.
  for (;;) {
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
      fprintf(stderr, "child_usage: %s ended unseen\n", argv[1]);
      return 2;
    }
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) break;
    (void)ptrace(PTRACE_CONT, pid, NULL, (void*)(long)WSTOPSIG(status));
  }
  const long faults = minor_faults(pid) - faults_at_exec;
  const long peak_kib = status_kib(pid, "VmHWM:");
  (void)ptrace(PTRACE_CONT, pid, NULL, NULL);
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    fprintf(stderr, "child_usage: %s failed\n", argv[1]);
    return 1;
  }
  if (faults_at_exec < 0 || peak_kib < 0) {
    fprintf(stderr, "child_usage: cannot read /proc/%d\n", (int)pid);
    return 2;
  }
  printf("%ld %ld\n", faults, peak_kib);
  return 0;
}

// The least a Windows program can do for quorvanta's job, in C against
// KERNEL32 alone, with no C run-time library: the command line read in
// place, one reading of the clock, the stamp, one write of TMPSET.BAT.
// bench/build-minimal-win32 builds it for x86_64, i686 and arm64: bench/windows
// measures the exes of quorvanta against it under Wine, and
// bench/windows-timing.ps1 times it beside them on Windows itself. It
// refuses no name and reports no failure beyond its exit status.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "usage_text.h"

static const char kUsage[] = QUORVANTA_USAGE_1 "\r\n" QUORVANTA_USAGE_2
    "\r\n" QUORVANTA_USAGE_3 "\r\n";

enum { kMaxName = 40 };

static char* put_two_digits(char* out, unsigned value) {
  *out++ = (char)('0' + value / 10 % 10);
  *out++ = (char)('0' + value % 10);
  return out;
}

// Copies the first argument of the command line, up to kMaxName bytes, into
// name and returns its length: the program's name is skipped, then blanks; a
// double quote opens or closes a stretch where blanks belong to the argument
// and is not copied itself.
static unsigned first_argument(const char* at, char* name) {
  if (*at == '"') {
    ++at;
    while (*at != '\0' && *at != '"') ++at;
    if (*at == '"') ++at;
  } else {
    while ((unsigned char)*at > ' ') ++at;
  }
  while (*at != '\0' && (unsigned char)*at <= ' ') ++at;

  unsigned length = 0;
  int quoted = 0;
  for (; *at != '\0'; ++at) {
    if (*at == '"') {
      quoted = !quoted;
    } else if (!quoted && (unsigned char)*at <= ' ') {
      break;
    } else if (length < kMaxName) {
      name[length++] = *at;
    }
  }
  return length;
}

// The process starts here, with no C run-time to set it up. An x86 thread
// may start with its stack aligned to 4 bytes only, where the compiler
// assumes 16; an ARM64 stack is always aligned to 16.
#if defined(__i386__) || defined(__x86_64__)
#define ENTRY_ALIGNS_STACK __attribute__((force_align_arg_pointer))
#else
#define ENTRY_ALIGNS_STACK
#endif
__attribute__((noreturn)) ENTRY_ALIGNS_STACK void entry(void) {
  char line[4 + kMaxName + 1 + 13 + 2];
  char* end = line;
  *end++ = 'S';
  *end++ = 'E';
  *end++ = 'T';
  *end++ = ' ';
  const unsigned name_length = first_argument(GetCommandLineA(), end);
  DWORD written;
  if (name_length == 0) {
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kUsage, sizeof kUsage - 1,
              &written, NULL);
    ExitProcess(1);
  }
  end += name_length;

  SYSTEMTIME now;
  GetLocalTime(&now);
  *end++ = '=';
  end = put_two_digits(end, now.wYear);
  end = put_two_digits(end, now.wMonth);
  end = put_two_digits(end, now.wDay);
  *end++ = '-';
  end = put_two_digits(end, now.wHour);
  end = put_two_digits(end, now.wMinute);
  end = put_two_digits(end, now.wSecond);
  *end++ = '\r';
  *end++ = '\n';

  const HANDLE file = CreateFileA("TMPSET.BAT", GENERIC_WRITE, FILE_SHARE_READ,
                                  NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  NULL);
  if (file == INVALID_HANDLE_VALUE) ExitProcess(1);
  const DWORD size = (DWORD)(end - line);
  const BOOL wrote = WriteFile(file, line, size, &written, NULL) &&
                     written == size;
  ExitProcess(CloseHandle(file) && wrote ? 0 : 1);
}

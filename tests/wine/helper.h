// The arguments of the Windows end-to-end test program, read from its
// command line in UTF-16 with KERNEL32 alone: the C run-time library's argv
// is in the ANSI code page, and on ARM64 the test program starts without
// that library, as the program does (src/startup_win32.cpp calls main and
// ends the process with its result).
#ifndef QUORVANTA_TESTS_WINE_HELPER_H_
#define QUORVANTA_TESTS_WINE_HELPER_H_

// The C++ library defines NOMINMAX too, where it is included first.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace helper {

// Windows's longest command line, in UTF-16 code units, its NUL included.
constexpr size_t kMaxCommandLine = 32768;

// Arguments kept; any further ones are counted only.
constexpr int kMaxArguments = 8;

struct Arguments {
  int count;  // The program's name included.
  const wchar_t* values[kMaxArguments];
  wchar_t text[kMaxCommandLine + 1];  // The values, each ended by a NUL.
};

// Returns the arguments of the process's command line, split as the C
// run-time library splits it for argv: the program's name runs to the first
// blank or tab, or from a double quote to the next; a further argument runs
// to a blank or tab outside double quotes, which open and close quoted
// stretches and are dropped; 2n backslashes before a double quote give n
// backslashes, 2n + 1 give n and the double quote itself; other backslashes
// stay as they are. The same object is returned each time.
const Arguments& arguments();

}  // namespace helper

#endif  // QUORVANTA_TESTS_WINE_HELPER_H_

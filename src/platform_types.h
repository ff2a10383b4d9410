// The types that the platform's services and the portable code share.
#ifndef QUORVANTA_PLATFORM_TYPES_H_
#define QUORVANTA_PLATFORM_TYPES_H_

#include <stddef.h>
#include <stdint.h>

// The outcome of one operation on a file or standard stream: 0 on success,
// otherwise an error number. On Windows the system's error code, unmapped; on
// POSIX an errno value mapped to the failure report's code of the same
// meaning (see posix_error), or kUntranslatedError and the errno value.
using IoResult = int32_t;

// Set in a positive IoResult whose number means nothing in the failure
// report's message table and is shown as it is. Windows reserves this bit for
// application-defined codes, so no system error code carries it.
constexpr IoResult kUntranslatedError = 0x20000000;

// A path as the command line gave it, not NUL-terminated: bytes where the
// system names files in bytes, UTF-16 where it names them so (Windows).
struct FilePath {
  const char* bytes;     // POSIX: the argument's bytes after "/FILE:"
  const char16_t* wide;  // Windows: the path, NUL-terminated after length
  size_t length;         // in bytes or in code units
};

#endif  // QUORVANTA_PLATFORM_TYPES_H_

// What the Windows services decide without asking the system, declared apart
// from platform.h so that the unit tests can check it on Windows.
#ifndef QUORVANTA_PLATFORM_WIN32_H_
#define QUORVANTA_PLATFORM_WIN32_H_

#include <stdint.h>

#include "platform_types.h"

// Returns whether error, the system error code of a failed CreateFileA, means
// that another program holds the file open so that it cannot be written now
// (a sharing or a lock violation, 32 and 33): a wait that create_file sits
// out. Every other error is reported at once, as waiting would not change it.
inline bool is_held_elsewhere(uint32_t error) {
  return error == 32 || error == 33;
}

// Returns the IoResult of error, a system error code. Windows's codes 100,
// 101 and 106 mean other things than the failure report's table's codes of
// those numbers (too many semaphores, not a full disk, which is 112): they
// are marked kUntranslatedError, to be shown by their numbers.
inline IoResult io_result_of(uint32_t error) {
  const auto code = static_cast<IoResult>(error);
  return (error | 1) == 101 || error == 106 ? kUntranslatedError | code : code;
}

#endif  // QUORVANTA_PLATFORM_WIN32_H_

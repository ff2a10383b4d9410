// What the Windows services decide without asking the system, declared apart
// from platform.h so that the unit tests can check it on Windows.
#ifndef QUORVANTA_PLATFORM_WIN32_H_
#define QUORVANTA_PLATFORM_WIN32_H_

#include <stdint.h>

// Returns whether error, the system error code of a failed CreateFileA, means
// that another program holds the file open so that it cannot be written now
// (a sharing or a lock violation, 32 and 33): a wait that create_file sits
// out. Every other error is reported at once, as waiting would not change it.
inline bool is_held_elsewhere(uint32_t error) {
  return error == 32 || error == 33;
}

#endif  // QUORVANTA_PLATFORM_WIN32_H_

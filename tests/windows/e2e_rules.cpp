// The rules by which the Windows end-to-end cases judge what they see.
#include "e2e_rules.h"

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace e2e {

bool skips_fail(bool under_wine, bool skips_allowed) {
  return !under_wine && !skips_allowed;
}

unsigned long hold_milliseconds(unsigned long long version_run_milliseconds) {
  const unsigned long long hold = 3 * version_run_milliseconds;
  if (hold < kMinHoldMilliseconds) return kMinHoldMilliseconds;
  if (hold > kMaxHoldMilliseconds) return kMaxHoldMilliseconds;
  return static_cast<unsigned long>(hold);
}

Waits compare_waits(unsigned long long refused_milliseconds,
                    unsigned long long given_up_milliseconds) {
  if (refused_milliseconds + kWaitShownMilliseconds > given_up_milliseconds) {
    return Waits::kRefusedWaited;
  }
  if (given_up_milliseconds > refused_milliseconds + kWaitBoundMilliseconds) {
    return Waits::kWaitUnbounded;
  }
  return Waits::kShown;
}

bool is_program(unsigned long entry_parent, const wchar_t* entry_file,
                unsigned long parent, const wchar_t* program) {
  return entry_parent == parent &&
         CompareStringOrdinal(entry_file, /*cchCount1=*/-1, program,
                              /*cchCount2=*/-1,
                              /*bIgnoreCase=*/TRUE) == CSTR_EQUAL;
}

}  // namespace e2e

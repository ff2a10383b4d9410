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

bool cmd_could_not_start(Text status, Text error) {
  static constexpr Text kBefore = text("Can't recognize '");
  static constexpr Text kAfter =
      text("' as an internal or external command, or batch script.");
  // The line ends in LF, or CR LF.
  size_t size = error.size;
  if (size > 0 && error.data[size - 1] == '\n') --size;
  if (size > 0 && error.data[size - 1] == '\r') --size;
  return equal(status, text("9009\r\n")) && size < error.size &&
         size > kBefore.size + kAfter.size &&
         equal(Text{error.data, kBefore.size}, kBefore) &&
         equal(Text{error.data + size - kAfter.size, kAfter.size}, kAfter);
}

bool read_wmic_offset(Text offset, bool under_wine, long* minutes) {
  const size_t digits = offset.size - 1;
  if (offset.size < 3 || (offset.data[0] != '+' && offset.data[0] != '-') ||
      digits > 3 || (digits == 2 && !under_wine)) {
    return false;
  }
  long number = 0;
  for (size_t i = 1; i < offset.size; ++i) {
    if (offset.data[i] < '0' || offset.data[i] > '9') return false;
    number = number * 10 + (offset.data[i] - '0');
  }
  *minutes = offset.data[0] == '-' ? -number : number;
  return true;
}

}  // namespace e2e

// The rules by which the Windows end-to-end cases judge what they see: when a
// skip fails, how long a file is held, what the times of two runs show and
// which process is the program. Pure functions, so that the x86 unit tests
// check each over a table of cases.
#ifndef QUORVANTA_TESTS_WINDOWS_E2E_RULES_H_
#define QUORVANTA_TESTS_WINDOWS_E2E_RULES_H_

#include "e2e.h"

namespace e2e {

// Whether a skipped case fails: on Windows itself, where every case should
// run, unless skips are allowed (QVT_ALLOW_SKIPS set, not empty); never
// under Wine, which cannot show some cases.
bool skips_fail(bool under_wine, bool skips_allowed);

// Bounds of the hold of TMPSET.BAT, in milliseconds: long enough for the
// program to have made its first try even under emulation, and well within
// its own wait of about two seconds.
constexpr unsigned long kMinHoldMilliseconds = 700;
constexpr unsigned long kMaxHoldMilliseconds = 1500;

// How long, in milliseconds, TMPSET.BAT is held once the program is seen
// running, given how long a --version run of it took, in milliseconds:
// three times that, within the bounds above.
unsigned long hold_milliseconds(unsigned long long version_run_milliseconds);

// A refused create ends at least this much sooner than a run that gives up
// on a held file, whose wait is about two seconds.
constexpr unsigned long long kWaitShownMilliseconds = 1000;

// A run that gives up on a held file ends at most this much later than a
// refused create: the wait has an end.
constexpr unsigned long long kWaitBoundMilliseconds = 10000;

// What the lengths, in milliseconds, of a refused create's run and of a run
// that gave up on a held file show.
enum class Waits {
  kShown,          // the refused one did not wait; the other's wait ended
  kRefusedWaited,  // the refused one ended less than a second sooner
  kWaitUnbounded,  // the other ended more than ten seconds later
};
Waits compare_waits(unsigned long long refused_milliseconds,
                    unsigned long long given_up_milliseconds);

// Whether a process, started by the process entry_parent and run from a
// file named entry_file, is the program: started by parent, from a file
// named program, in any case of its letters. Names are NUL-terminated.
bool is_program(unsigned long entry_parent, const wchar_t* entry_file,
                unsigned long parent, const wchar_t* program);

// Whether a batch's run of the program is one that Wine's cmd could not
// start at all, which it does now and then under emulation: the status cmd
// sets then, 9009, and on standard error cmd's own line that it cannot
// recognize the command. A status of 9009 with any other standard error is
// the program's own, and a fault: its statuses are 0 and 1.
bool cmd_could_not_start(Text status, Text error);

// Whether offset, the end of the LocalDateTime that wmic prints from its
// sign on, is the zone's offset as that wmic writes it, and if so stores the
// minutes east of UTC in *minutes: a sign and three digits on Windows (+060,
// +000, -210); under Wine, whose wmic writes two digits at least (+60, +00,
// +345, -210), a sign and two or three.
bool read_wmic_offset(Text offset, bool under_wine, long* minutes);

}  // namespace e2e

#endif  // QUORVANTA_TESTS_WINDOWS_E2E_RULES_H_

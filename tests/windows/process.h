// A run of one process for a case: started in the case's folder with its
// standard output and error in files there, awaited within a limit, with
// TMPSET.BAT held open by this program meanwhile where the case asks.
#ifndef QUORVANTA_TESTS_WINDOWS_PROCESS_H_
#define QUORVANTA_TESTS_WINDOWS_PROCESS_H_

#include "files.h"

namespace e2e {

// How long a run may take before the case gives up on it: runs under
// emulation take seconds.
constexpr DWORD kRunLimitMilliseconds = 120000;

// How TMPSET.BAT is held open, with no sharing, by this program during a
// run.
enum class Hold {
  kNone,
  // Let go hold_milliseconds after the program the run starts is seen
  // running.
  kForAMoment,
  // Held until the run has ended.
  kThroughout,
};

struct ProcessOptions {
  const wchar_t* application;  // the program's full path
  wchar_t* command_line;       // changed in place, as CreateProcessW may
  DWORD creation_flags;        // as CreateProcessW's
  const wchar_t* out_name;     // standard output's file in the folder
  const wchar_t* err_name;     // standard error's file in the folder
  // TMPSET.BAT opened with no sharing, or null; the run closes it as hold
  // says.
  HANDLE held = nullptr;
  Hold hold = Hold::kNone;
  // For kForAMoment: the file name of the program that the process starts,
  // and how long the file is held once that program runs.
  const wchar_t* program = nullptr;
  DWORD hold_milliseconds = 0;
};

struct ProcessResult {
  // False, the case failed with why, where the process did not run to its
  // end.
  bool ran;
  DWORD status;
  ULONGLONG milliseconds;  // from its start to its end
  // For kForAMoment: the program was seen running while the file was held,
  // and how long it ran on from then until its end, in milliseconds, as
  // this program sees it (a few milliseconds late at most).
  bool held_when_the_program_ran;
  ULONGLONG ran_on_milliseconds;
};

// Starts options.command_line in folder with no standard input, waits for
// it, and returns how it ended.
ProcessResult run_process(const Folder& folder, ProcessOptions options);

}  // namespace e2e

#endif  // QUORVANTA_TESTS_WINDOWS_PROCESS_H_

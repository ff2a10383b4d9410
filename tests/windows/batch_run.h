// The runs of the Windows end-to-end cases: batch files run by the command
// processor in a fresh folder, and quorvanta.exe started directly with a
// UTF-16 command line, their output captured in files of that folder.
#ifndef QUORVANTA_TESTS_WINDOWS_BATCH_RUN_H_
#define QUORVANTA_TESTS_WINDOWS_BATCH_RUN_H_

#include "files.h"
#include "process.h"

namespace e2e {

// What the whole run shares, set by set_up.
struct Setup {
  wchar_t exe[kMaxPath];    // quorvanta.exe's full path
  const wchar_t* exe_file;  // its file name, in exe
  char exe_name[kMaxPath];  // its file name in the OEM code page, or empty
  wchar_t work[kMaxPath];   // the cases' folders are made in here
  // The command processor that runs the batch files: the system's own, as
  // a user's batch file runs in it.
  wchar_t command_processor[kMaxPath];
  bool wine;
  unsigned runs;
};
extern Setup setup;

// Makes a new empty folder for one run; fails the case where it cannot.
bool new_folder(Folder* folder);

// Copies quorvanta.exe into folder as name; fails the case where it cannot.
void copy_exe(const Folder& folder, const wchar_t* name);

// Opens TMPSET.BAT in folder with no sharing; null, the case failed, where
// it cannot.
HANDLE hold_batch_file(const Folder& folder);

// Appends the batch lines that run the program with arguments, its output
// in stdout.txt and stderr.txt and its status in status.txt.
void run_captured(Buffer* batch, Text arguments);

// A batch run: its folder, and what cmd wrote to its standard output.
struct BatchRun {
  bool ran;  // false, the case failed with why, where it did not end
  Folder folder;
  Bytes console;
  // For Hold::kForAMoment: the program was seen running while TMPSET.BAT
  // was held, and ran on for so many milliseconds from then.
  bool held_when_the_program_ran;
  ULONGLONG ran_on_milliseconds;

  Bytes read(const wchar_t* name) const { return read_bytes(folder, name); }
};

// Sets up a fresh folder for a run: writes what it should hold first.
using Prepare = void (*)(const Folder& folder, const void* row);

struct BatchOptions {
  Prepare prepare = nullptr;  // fills the folder first, where given
  const void* row = nullptr;  // passed to prepare
  Hold hold = Hold::kNone;    // how TMPSET.BAT is held during the run
  DWORD hold_milliseconds = 0;
};

// Runs batch (its lines CR LF-ended) as case.bat in a fresh folder through
// the command processor, with a console of its own that no window shows, so
// that chcp works.
BatchRun run_batch(Text batch, const BatchOptions& options = {});

// Checks the status, standard output and standard error of a batch run,
// one after the other, each ended by a line "--".
void expect_captured(const BatchRun& run, Text status, Text out, Text err,
                     const char* file = __builtin_FILE(),
                     int line = __builtin_LINE());

// Runs quorvanta.exe's copy exe_name in folder, or quorvanta.exe where it is
// null, directly with the UTF-16 command line `"EXE" arguments` and no
// console, its output in stdout.txt and stderr.txt.
ProcessResult spawn(const Folder& folder, const wchar_t* exe_name,
                    const wchar_t* arguments);

}  // namespace e2e

#endif  // QUORVANTA_TESTS_WINDOWS_BATCH_RUN_H_

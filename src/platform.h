// What the program takes from the operating system. Each service is
// implemented once per system, in platform_posix.cpp and platform_win32.cpp.
#ifndef QUORVANTA_PLATFORM_H_
#define QUORVANTA_PLATFORM_H_

#include <stddef.h>
#include <stdint.h>

#include "calendar.h"
#include "command_line.h"
#include "platform_types.h"
#include "stamp.h"

// How long create_file waits for another program that holds the batch file
// (another run, a virus scanner, the search indexer), on every system: it
// tries again after each pause, so that the wait has an end. The documents
// state the wait as kMaxHeldFilePauses pauses of kHeldFilePauseMilliseconds;
// tests/prose_facts_test.py holds them to these two.
constexpr int kHeldFilePauseMilliseconds = 10;
constexpr int kMaxHeldFilePauses = 200;

// An open file or standard stream: a descriptor or a HANDLE.
using FileHandle = intptr_t;

// Prepares the process for the run. Afterwards, writing to a pipe whose
// reader has gone, or beyond the process's file-size limit, fails with an
// error instead of ending the process.
void start_process();

// Returns the command-line arguments. argc and argv are those given to main,
// whose bytes are the options and the name. Where the system hands the
// command line over as one string, that string is read and split instead,
// and the options and the name are converted to the code page in which the
// command processor will read the batch file; a character that code page
// lacks refuses the option or the name.
Arguments read_arguments(int argc, char** argv);

// Returns whether byte starts a two-byte character in the code page in which
// the batch file is written.
bool is_batch_file_lead_byte(unsigned char byte);

// Reads the wall clock: the moment, to the millisecond, cut (never rounded).
UnixMilliseconds read_clock();

// An OffsetAt of the machine's time zone, with its rules for the year of
// moment: local less UTC, in seconds. False for a moment the system cannot
// convert.
bool utc_offset_at(UnixMilliseconds moment, int32_t* seconds);

// The machine's zone, as moment.h's templates take it: a call of
// utc_offset_at that is a direct one.
struct MachineZone {
  bool operator()(UnixMilliseconds moment, int32_t* seconds) const {
    return utc_offset_at(moment, seconds);
  }
};

// Stores the last-write time of the file or folder at path (its target where
// path is a link), to the millisecond, in *moment. Returns 0, or the error:
// the codes of the failure report's table where they apply (2 not found,
// 5 access denied).
IoResult file_write_time(const FilePath& path, UnixMilliseconds* moment);

// Creates the file name in the current directory for writing only, or empties
// it when it exists; while it is open, others may read it but not write or
// delete it. Another program that holds it open so that it cannot be written
// (a sharing or lock violation) is waited for, up to about two seconds. Where
// the system has no such share modes, the file is locked instead and emptied
// only once the lock is held: another run that holds it is waited for, up to
// about two seconds, and a file system without locks goes on without one;
// only a regular file is emptied. On success stores the
// handle in *file and returns 0. On failure returns the error and leaves an
// existing file as it was.
IoResult create_file(const char* name, FileHandle* file);

// Writes all size bytes of data, continuing after partial writes. Returns 0,
// or the error of the first write that failed.
IoResult write_file(FileHandle file, const char* data, size_t size);

// Releases the handle. Returns 0, or the error of the close.
IoResult close_file(FileHandle file);

FileHandle standard_output_handle();
FileHandle standard_error_handle();

// Returns whether file is a console (a terminal), where each line is handed
// over as soon as it is complete.
bool is_console(FileHandle file);

// Stores the running executable's file name, without its directory, as a
// NUL-terminated text of at most capacity - 1 bytes; returns its length.
// Where the system names files in UTF-16, the name is converted as the
// variable name is, into the code page in which the command processor reads
// the batch file and its console output; a character that code page lacks
// becomes '?'.
size_t executable_name(char* name, size_t capacity);

// Returns the offset of a code address from the start of the executable's
// loaded image.
uint32_t image_offset(const void* address);

// Ends the process with status, at once: nothing pending is written out.
[[noreturn]] void exit_process(int status);

#endif  // QUORVANTA_PLATFORM_H_

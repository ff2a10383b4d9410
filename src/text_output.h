// Buffered text output to a file or a standard stream. Each operation returns
// the IoResult of what it handed to the system.
#ifndef QUORVANTA_TEXT_OUTPUT_H_
#define QUORVANTA_TEXT_OUTPUT_H_

#include <stddef.h>

#include "platform.h"

constexpr size_t kTextBufferSize = 128;

struct TextOutput {
  FileHandle handle;
  bool hand_over_lines;  // A console: each line goes out when complete.
  size_t used;           // buffer[0, used) waits to be handed over.
  char buffer[kTextBufferSize];
};

// Creates or empties the file name, as create_file does, for writing through
// *out. On failure returns the error, and *out must not be used.
IoResult create_text_file(const char* name, TextOutput* out);

// Returns the process's standard output. The first call asks the system
// whether it is a console.
TextOutput* standard_output();

// Writes text and CR LF. The bytes are handed over when the buffer fills, and
// at the line's end on a console. Returns 0, or the error of a failed hand
// over, whose bytes are then dropped.
IoResult write_line(TextOutput* out, const char* text, size_t size);

// Hands over what is pending. Returns 0, or the error; the pending bytes are
// dropped either way.
IoResult flush_text_output(TextOutput* out);

// Hands over what is pending and releases the file. Returns the first error
// of the two, or 0.
IoResult close_text_file(TextOutput* out);

// Writes out what is pending for standard output, if anything, and ends the
// process with status. A failure of that last write is not reported.
[[noreturn]] void end_process(int status);

#endif  // QUORVANTA_TEXT_OUTPUT_H_

// The report of a failed write, and the end of the process that follows it.
#ifndef QUORVANTA_FAILURE_REPORT_H_
#define QUORVANTA_FAILURE_REPORT_H_

#include <stddef.h>
#include <stdint.h>

#include "platform.h"

// Longest executable name the report shows, in bytes.
constexpr size_t kMaxModuleNameLength = 260;

// Room for the longest report, its terminating NUL included.
constexpr size_t kMaxReportSize = 400;

// Writes the NUL-terminated two-line report of a failure with code at
// location into out and returns its length without the NUL:
//   Exception EInOutError in module <module> at <location>.\r\n
//   <message><ending>\r\n
// The location is 8 upper-case hexadecimal digits. The message comes from the
// table of known codes, else reads "I/O error <code>", which is always the
// case for a code with kUntranslatedError set (shown without that bit). The
// ending is a period unless the message is empty or ends in one.
size_t format_failure_report(IoResult code, const char* module,
                             uint32_t location, char* out);

// Writes the message of code, as the report's second line has it but with
// no ending, to out[at]; returns the position after it.
size_t append_failure_message(char* out, size_t at, IoResult code);

// Flushes standard output, writes the report of the failure to standard error,
// the executable's name in the code page it is read in, then an empty line,
// and ends the process with status 1. Errors while writing the report are
// ignored.
[[noreturn]] void report_failure(IoResult code, uint32_t location);

#endif  // QUORVANTA_FAILURE_REPORT_H_

// The report of a failed write, and the end of the process that follows it.
#include "failure_report.h"

#include <string.h>

#include "byte_text.h"
#include "text_output.h"

namespace {

// The table's codes, as the platforms give them: 2 to 5 are Windows's error
// codes of the same meaning, and what posix_error maps errno values to; 101
// is posix_error's for a full disk. 100 and 106 no system gives: they stay
// for the table's sake. Windows's own errors 100, 101 and 106, of other
// meanings, come marked kUntranslatedError and are shown by their numbers.
const char* table_message(IoResult code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return nullptr;
  }
}

}  // namespace

size_t append_failure_message(char* out, size_t at, IoResult code) {
  const bool untranslated = code > 0 && (code & kUntranslatedError) != 0;
  const char* message = untranslated ? nullptr : table_message(code);
  if (message != nullptr) return append_text(out, at, message);
  at = append_text(out, at, "I/O error ");
  return append_decimal(out, at,
                        untranslated ? code & ~kUntranslatedError : code);
}

size_t format_failure_report(IoResult code, const char* module,
                             uint32_t location, char* out) {
  size_t at = append_text(out, 0, "Exception EInOutError in module ");
  at = append_text(out, at, module, strnlen(module, kMaxModuleNameLength));
  at = append_text(out, at, " at ");
  for (int shift = 28; shift >= 0; shift -= 4) {
    out[at++] = kHexDigits[(location >> shift) & 0xF];
  }
  at = append_text(out, at, ".\r\n");

  const size_t message_start = at;
  at = append_failure_message(out, at, code);
  if (at > message_start && out[at - 1] != '.') out[at++] = '.';
  at = append_text(out, at, "\r\n");
  out[at] = '\0';
  return at;
}

void report_failure(IoResult code, uint32_t location) {
  char module[kMaxModuleNameLength + 1];
  executable_name(module, sizeof module);
  char report[kMaxReportSize];
  const size_t size = format_failure_report(code, module, location, report);

  // Whatever the run wrote to standard output comes before the report.
  (void)flush_text_output(standard_output());
  const FileHandle error = standard_error_handle();
  // Nothing can be done when the report itself cannot be written.
  (void)write_file(error, report, size);
  (void)write_file(error, "\r\n", 2);
  end_process(1);
}

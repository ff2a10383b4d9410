// The report of a failed write, and the end of the process that follows it.
#include "failure_report.h"

#include <cstring>

#include "text_output.h"

namespace {

const char* table_message(IoResult code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return nullptr;
  }
}

std::size_t append_text(char* out, std::size_t at, const char* text,
                        std::size_t size) {
  std::memcpy(out + at, text, size);
  return at + size;
}

std::size_t append_text(char* out, std::size_t at, const char* text) {
  return append_text(out, at, text, std::strlen(text));
}

std::size_t append_decimal(char* out, std::size_t at, IoResult value) {
  // Widened so that the most negative code has a magnitude.
  std::int64_t magnitude = value;
  if (magnitude < 0) {
    out[at++] = '-';
    magnitude = -magnitude;
  }
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) out[at++] = digits[--count];
  return at;
}

}  // namespace

std::size_t format_failure_report(IoResult code, const char* module,
                                  std::uint32_t location, char* out) {
  std::size_t at = append_text(out, 0, "Exception EInOutError in module ");
  at = append_text(out, at, module,
                   strnlen(module, kMaxModuleNameLength));
  at = append_text(out, at, " at ");
  for (int shift = 28; shift >= 0; shift -= 4) {
    out[at++] = "0123456789ABCDEF"[(location >> shift) & 0xF];
  }
  at = append_text(out, at, ".\r\n");

  const std::size_t message_start = at;
  const bool untranslated = code > 0 && (code & kUntranslatedError) != 0;
  const char* message = untranslated ? nullptr : table_message(code);
  if (message != nullptr) {
    at = append_text(out, at, message);
  } else {
    at = append_text(out, at, "I/O error ");
    at = append_decimal(out, at, untranslated ? code & ~kUntranslatedError
                                              : code);
  }
  if (at > message_start && out[at - 1] != '.') out[at++] = '.';
  at = append_text(out, at, "\r\n");
  out[at] = '\0';
  return at;
}

void report_failure(IoResult code, std::uint32_t location) {
  char module[kMaxModuleNameLength + 1];
  executable_name(module, sizeof module);
  char report[kMaxReportSize];
  const std::size_t size = format_failure_report(code, module, location, report);

  // Whatever the run wrote to standard output comes before the report.
  (void)flush_text_output(standard_output());
  to_console_code_page(report);
  const FileHandle error = standard_error_handle();
  // Nothing can be done when the report itself cannot be written.
  (void)write_file(error, report, size);
  (void)write_file(error, "\r\n", 2);
  end_process(1);
}

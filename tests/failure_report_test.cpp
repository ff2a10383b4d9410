// Tests of the failure report's text.
#include "failure_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string report(IoResult code, const char* module = "quorvanta",
                   std::uint32_t location = 0x1A2B) {
  char out[kMaxReportSize];
  const std::size_t size = format_failure_report(code, module, location, out);
  EXPECT_EQ('\0', out[size]);
  return std::string(out, size);
}

}  // namespace

TEST(FailureReport, FirstLineNamesKindModuleAndLocation) {
  EXPECT_EQ(
      "Exception EInOutError in module quorvanta at 00001A2B.\r\n"
      "File access denied.\r\n",
      report(5));
  EXPECT_EQ(
      "Exception EInOutError in module x.exe at FFFFFFFF.\r\n"
      "Disk full.\r\n",
      report(101, "x.exe", 0xFFFFFFFF));
}

TEST(FailureReport, MessageLineOfEachCode) {
  struct Case {
    IoResult code;
    const char* line;
  };
  const Case cases[] = {
      {2, "File not found.\r\n"},
      {3, "Invalid filename.\r\n"},
      {4, "Too many open files.\r\n"},
      {5, "File access denied.\r\n"},
      {100, "Read beyond end of file.\r\n"},
      {101, "Disk full.\r\n"},
      {106, "Invalid numeric input.\r\n"},
      {32, "I/O error 32.\r\n"},
      {112, "I/O error 112.\r\n"},
      {1, "I/O error 1.\r\n"},
      {-1, "I/O error -1.\r\n"},
      {INT32_MIN, "I/O error -2147483648.\r\n"},
      // Numbers of the system that mean something else than the table's.
      {kUntranslatedError | 5, "I/O error 5.\r\n"},
      {kUntranslatedError | 9, "I/O error 9.\r\n"},
      {kUntranslatedError | 101, "I/O error 101.\r\n"},
  };
  const std::string first_line =
      "Exception EInOutError in module quorvanta at 00001A2B.\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(first_line + c.line, report(c.code));
  }
}

TEST(FailureReport, ModuleNameIsCutAt260Bytes) {
  const std::string long_name(300, 'n');
  const std::string text = report(5, long_name.c_str());
  EXPECT_EQ("Exception EInOutError in module " + std::string(260, 'n') +
                " at 00001A2B.\r\nFile access denied.\r\n",
            text);
  EXPECT_LT(text.size(), kMaxReportSize);
}

// Runs the Windows end-to-end cases where the build has no C++ library for
// GoogleTest (ARM64), printing as GoogleTest does:
// windows_e2e_test PATH\TO\quorvanta.exe. It starts without the C run-time
// library, as the program does.
#include "e2e.h"
#include "helper.h"

namespace {

// What the running case came to.
struct Outcome {
  bool failed;
  bool skipped;
};
Outcome outcome;

void write_out(const char* text) {
  DWORD size = 0;
  while (text[size] != '\0') ++size;
  DWORD written;
  (void)WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, size, &written,
                  /*lpOverlapped=*/nullptr);
}

void write_out(unsigned long number) {
  char digits[24];
  size_t start = sizeof digits - 1;
  digits[start] = '\0';
  do {
    digits[--start] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  write_out(digits + start);
}

void write_place(const char* file, int line) {
  write_out(file);
  write_out("(");
  write_out(static_cast<unsigned long>(line));
  write_out(")");
}

void write_name(const e2e::Case& c) {
  write_out(c.suite);
  write_out(".");
  write_out(c.name);
  write_out("\n");
}

}  // namespace

namespace e2e {

void report_failure(const char* message, const char* file, int line) {
  write_place(file, line);
  write_out(": Failure\n");
  write_out(message);
  write_out("\n\n");
  outcome.failed = true;
}

void report_skip(const char* why, const char* file, int line) {
  write_place(file, line);
  write_out(": Skipped\n");
  write_out(why);
  write_out("\n\n");
  outcome.skipped = true;
}

}  // namespace e2e

int main(int, char**) {
  const helper::Arguments& args = helper::arguments();
  const int count = args.count < helper::kMaxArguments
                        ? args.count - 1
                        : helper::kMaxArguments - 1;
  if (!e2e::set_up(args.values + 1, count)) return 2;
  unsigned long passed = 0, failed = 0, skipped = 0;
  write_out("[==========] Running ");
  write_out(static_cast<unsigned long>(e2e::kCaseCount));
  write_out(" tests.\n");
  for (size_t i = 0; i < e2e::kCaseCount; ++i) {
    const e2e::Case& c = e2e::kCases[i];
    write_out("[ RUN      ] ");
    write_name(c);
    outcome = Outcome{};
    c.run();
    if (outcome.failed) {
      write_out("[  FAILED  ] ");
      ++failed;
    } else if (outcome.skipped) {
      write_out("[  SKIPPED ] ");
      ++skipped;
    } else {
      write_out("[       OK ] ");
      ++passed;
    }
    write_name(c);
  }
  e2e::tear_down();
  write_out("[==========] ");
  write_out(passed);
  write_out(" passed, ");
  write_out(failed);
  write_out(" failed, ");
  write_out(skipped);
  write_out(" skipped\n");
  return failed == 0 ? 0 : 1;
}

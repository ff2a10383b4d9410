// What the Windows end-to-end cases check with. GoogleTest runs them where
// the build has the C++ library (x86); on ARM64, which Debian has no C++ or
// C run-time library for, a runner of their own does, with the program's
// start-up. So the cases use KERNEL32 alone, and report through these calls.
#ifndef QUORVANTA_TESTS_WINDOWS_E2E_H_
#define QUORVANTA_TESTS_WINDOWS_E2E_H_

#include <stddef.h>

namespace e2e {

// Bytes to compare: a view of data[0, size).
struct Text {
  const char* data;
  size_t size;
};

// A string literal's bytes, without its NUL.
template <size_t N>
constexpr Text text(const char (&literal)[N]) {
  return Text{literal, N - 1};
}

// Returns the length of the NUL-terminated text.
template <typename Unit>
size_t length_of(const Unit* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Whether a and b hold the same bytes.
bool equal(Text a, Text b);

// A number in decimal, NUL-terminated, in bytes or UTF-16 units.
template <typename Unit>
struct Decimal {
  Unit text[24];
};

// Writes number in decimal with at least min_digits digits, zeros first.
template <typename Unit = char>
Decimal<Unit> decimal(unsigned long long number, size_t min_digits = 1) {
  Unit reversed[24];
  size_t size = 0;
  do {
    reversed[size++] = static_cast<Unit>('0' + number % 10);
    number /= 10;
  } while (number != 0 || size < min_digits);
  Decimal<Unit> digits;
  for (size_t i = 0; i < size; ++i) digits.text[i] = reversed[size - 1 - i];
  digits.text[size] = 0;
  return digits;
}

// The most bytes a case reads from one file or writes into one.
constexpr size_t kMaxBytes = 8192;

// What a file held; exists is false where there was no file to read.
struct Bytes {
  bool exists;
  size_t size;
  char data[kMaxBytes];

  Text view() const { return Text{data, size}; }
};

// Bytes being put together: a batch file, an expected result or a message.
// What does not fit is left out.
struct Buffer {
  size_t size;
  char data[kMaxBytes + 1];

  Buffer& put(Text part) {
    for (size_t i = 0; i < part.size && size < kMaxBytes; ++i) {
      data[size++] = part.data[i];
    }
    return *this;
  }
  Buffer& put(const char* part) { return put(Text{part, length_of(part)}); }
  Buffer& line(Text part) { return put(part).put("\r\n"); }
  Buffer& line(const char* part) { return put(part).put("\r\n"); }
  Text view() const { return Text{data, size}; }
  const char* c_str() {
    data[size] = '\0';
    return data;
  }
};

// A case: its suite's and its own name, as GoogleTest shows them.
struct Case {
  const char* suite;
  const char* name;
  void (*run)();
};

// The cases, in the order they run; defined by the cases' file.
extern const Case kCases[];
extern const size_t kCaseCount;

// Takes the program's arguments left after the runner's own options: the
// path of quorvanta.exe. Returns false, having said why, when they are not
// one path or the cases' folder cannot be made; else prints the line that
// names the system the cases run on. Called once, before any case.
bool set_up(const wchar_t* const* arguments, int count);

// Removes the cases' folder; called once, after the last case.
void tear_down();

// Writes text to the standard output as it is.
void say(const char* text);

// Marks the running case failed with what went wrong; expected and actual,
// where given, are shown byte for byte. Each row of the traces in force is
// named, innermost last.
void fail(const char* what, const Text* expected, const Text* actual,
          const char* file = __builtin_FILE(), int line = __builtin_LINE());

// Fails unless actual holds exactly the bytes expected.
void expect_bytes(const char* what, Text expected, Text actual,
                  const char* file = __builtin_FILE(),
                  int line = __builtin_LINE());

// Fails unless the file was read and holds exactly the bytes expected.
void expect_file(const char* what, Text expected, const Bytes& actual,
                 const char* file = __builtin_FILE(),
                 int line = __builtin_LINE());

// Fails unless a run's status is the one expected, showing both.
void expect_status(const char* what, unsigned long expected,
                   unsigned long actual, const char* file = __builtin_FILE(),
                   int line = __builtin_LINE());

// Fails unless condition holds.
void expect_true(const char* what, bool condition,
                 const char* file = __builtin_FILE(),
                 int line = __builtin_LINE());

// Marks the running case skipped, saying why; the case returns next. What it
// checked before still counts. Where skips fail (below), the case fails
// instead, with why.
void skip(const char* why, const char* file = __builtin_FILE(),
          int line = __builtin_LINE());

// Makes skip() fail the case: on Windows itself, where every case should
// run. Called by set_up.
void make_skips_fail(bool on);

// Names a row of a table in every failure while it lives, as GoogleTest's
// SCOPED_TRACE does. The text must outlive the trace.
class Trace {
 public:
  explicit Trace(const char* row);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
};

// Writes the traces in force into out, one "  row: ..." line each; returns
// the size written, at most capacity.
size_t write_traces(char* out, size_t capacity);

// Writes text into out with each byte outside printable ASCII, and the
// backslash and double quote, as a C escape, in double quotes; returns the
// size written, at most capacity.
size_t write_escaped(Text text, char* out, size_t capacity);

// What the runner does with the checks' results.
void report_failure(const char* message, const char* file, int line);
void report_skip(const char* why, const char* file, int line);

}  // namespace e2e

#endif  // QUORVANTA_TESTS_WINDOWS_E2E_H_

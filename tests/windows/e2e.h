// What the Windows end-to-end cases check with. GoogleTest runs them where
// the build has the C++ library (x86); on ARM64, which Debian has no C++ or
// C run-time library for, a runner of their own does, with the helpers'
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

// The most bytes a case reads from one file or writes into one.
constexpr size_t kMaxBytes = 8192;

// What a file held; exists is false where there was no file to read.
struct Bytes {
  bool exists;
  size_t size;
  char data[kMaxBytes];

  Text view() const { return Text{data, size}; }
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
// one path. Called once, before any case.
bool set_up(const wchar_t* const* arguments, int count);

// Removes the cases' folder; called once, after the last case.
void tear_down();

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

// Fails unless condition holds.
void expect_true(const char* what, bool condition,
                 const char* file = __builtin_FILE(),
                 int line = __builtin_LINE());

// Marks the running case skipped, saying why; the case returns next. What it
// checked before still counts.
void skip(const char* why, const char* file = __builtin_FILE(),
          int line = __builtin_LINE());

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

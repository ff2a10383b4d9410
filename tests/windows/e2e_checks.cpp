// The checks of the Windows end-to-end cases: the failure messages, with the
// bytes shown escaped and the table rows named, handed to the runner.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "e2e.h"

namespace e2e {
namespace {

constexpr int kMaxTraces = 8;

// The rows named by the traces in force, outermost first.
struct Traces {
  int count;
  const char* rows[kMaxTraces];
};
Traces traces;

// A failure message: text[0, size) is written. It takes 33 KiB, each byte of
// two files escaped in four, and is kept in static storage.
struct Message {
  size_t size;
  char text[4 * kMaxBytes + 1024];

  void put(const char* part) {
    while (*part != '\0' && size < sizeof text - 1) text[size++] = *part++;
    text[size] = '\0';
  }

  void put_escaped(Text bytes) {
    size += write_escaped(bytes, text + size, sizeof text - 1 - size);
    text[size] = '\0';
  }

  void put_traces() {
    size += write_traces(text + size, sizeof text - 1 - size);
    text[size] = '\0';
  }
};

// Whether skip() fails the case.
bool skips_fail;

}  // namespace

bool equal(Text a, Text b) {
  if (a.size != b.size) return false;
  for (size_t i = 0; i < a.size; ++i) {
    if (a.data[i] != b.data[i]) return false;
  }
  return true;
}

void say(const char* text) {
  DWORD written;
  (void)WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text,
                  static_cast<DWORD>(length_of(text)), &written,
                  /*lpOverlapped=*/nullptr);
}

size_t write_escaped(Text bytes, char* out, size_t capacity) {
  size_t at = 0;
  auto put = [&](char c) {
    if (at < capacity) out[at++] = c;
  };
  put('"');
  for (size_t i = 0; i < bytes.size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes.data[i]);
    if (byte == '\r') {
      put('\\');
      put('r');
    } else if (byte == '\n') {
      put('\\');
      put('n');
    } else if (byte == '\\' || byte == '"') {
      put('\\');
      put(static_cast<char>(byte));
    } else if (byte < 32 || byte > 126) {
      put('\\');
      put('x');
      put("0123456789abcdef"[byte >> 4]);
      put("0123456789abcdef"[byte & 0xF]);
    } else {
      put(static_cast<char>(byte));
    }
  }
  put('"');
  return at;
}

size_t write_traces(char* out, size_t capacity) {
  size_t at = 0;
  auto put = [&](const char* part) {
    while (*part != '\0' && at < capacity) out[at++] = *part++;
  };
  for (int i = 0; i < traces.count && i < kMaxTraces; ++i) {
    put("\n  row: ");
    put(traces.rows[i]);
  }
  return at;
}

Trace::Trace(const char* row) {
  if (traces.count < kMaxTraces) traces.rows[traces.count] = row;
  ++traces.count;
}

Trace::~Trace() { --traces.count; }

void fail(const char* what, const Text* expected, const Text* actual,
          const char* file, int line) {
  static Message message;
  message.size = 0;
  message.put(what);
  if (expected != nullptr) {
    message.put("\n  expected: ");
    message.put_escaped(*expected);
  }
  if (actual != nullptr) {
    message.put("\n  actual:   ");
    message.put_escaped(*actual);
  }
  message.put_traces();
  report_failure(message.text, file, line);
}

void expect_bytes(const char* what, Text expected, Text actual,
                  const char* file, int line) {
  if (!equal(expected, actual)) fail(what, &expected, &actual, file, line);
}

void expect_file(const char* what, Text expected, const Bytes& actual,
                 const char* file, int line) {
  if (!actual.exists) {
    Buffer missing{};
    missing.put(what).put(": no such file");
    fail(missing.c_str(), &expected, nullptr, file, line);
    return;
  }
  expect_bytes(what, expected, actual.view(), file, line);
}

void expect_status(const char* what, unsigned long expected,
                   unsigned long actual, const char* file, int line) {
  if (expected == actual) return;
  Buffer message{};
  message.put(what).put("\n  expected status: ").put(decimal(expected).text);
  message.put("\n  actual status:   ").put(decimal(actual).text);
  fail(message.c_str(), nullptr, nullptr, file, line);
}

void expect_true(const char* what, bool condition, const char* file, int line) {
  if (!condition) fail(what, nullptr, nullptr, file, line);
}

void skip(const char* why, const char* file, int line) {
  if (!skips_fail) {
    report_skip(why, file, line);
    return;
  }
  Buffer message{};
  message.put(
      "skipped on Windows, which fails the case unless QVT_ALLOW_SKIPS is "
      "set: ");
  message.put(why);
  fail(message.c_str(), nullptr, nullptr, file, line);
}

void make_skips_fail(bool on) { skips_fail = on; }

}  // namespace e2e

// Runs the Windows end-to-end cases where the build has no C++ library for
// GoogleTest (ARM64), printing as GoogleTest does:
// windows_e2e_test PATH\TO\quorvanta.exe [--gtest_filter=PATTERNS]. It starts
// without the C run-time library, as the program does.
#include "e2e.h"
#include "helper.h"

namespace {

// What the running case came to.
struct Outcome {
  bool failed;
  bool skipped;
};
Outcome outcome;

constexpr wchar_t kFilterOption[] = L"--gtest_filter=";

// Whether name matches the pattern [pattern, end) as GoogleTest's filter
// reads it: * stands for any run of characters, ? for any one.
bool matches(const wchar_t* pattern, const wchar_t* end, const char* name) {
  if (pattern == end) return *name == '\0';
  if (*pattern == L'*') {
    return matches(pattern + 1, end, name) ||
           (*name != '\0' && matches(pattern, end, name + 1));
  }
  return *name != '\0' &&
         (*pattern == L'?' ||
          *pattern ==
              static_cast<wchar_t>(static_cast<unsigned char>(*name))) &&
         matches(pattern + 1, end, name + 1);
}

// Whether name matches one of the patterns in [patterns, end), which ':'
// parts.
bool matches_one_of(const wchar_t* patterns, const wchar_t* end,
                    const char* name) {
  for (;;) {
    const wchar_t* stop = patterns;
    while (stop != end && *stop != L':') ++stop;
    if (matches(patterns, stop, name)) return true;
    if (stop == end) return false;
    patterns = stop + 1;
  }
}

// Whether the filter, GoogleTest's "POSITIVE[-NEGATIVE]", selects the case
// named name; an empty POSITIVE selects every case. No filter selects all.
bool selects(const wchar_t* filter, const char* name) {
  if (filter == nullptr) return true;
  const wchar_t* dash = filter;
  while (*dash != L'\0' && *dash != L'-') ++dash;
  if (dash != filter && !matches_one_of(filter, dash, name)) return false;
  return *dash == L'\0' ||
         !matches_one_of(dash + 1, dash + e2e::length_of(dash), name);
}

// The filter's patterns where argument is the filter option, else null.
const wchar_t* filter_in(const wchar_t* argument) {
  for (size_t i = 0; kFilterOption[i] != L'\0'; ++i) {
    if (argument[i] != kFilterOption[i]) return nullptr;
  }
  return argument + e2e::length_of(kFilterOption);
}

void write_place(const char* file, int line) {
  e2e::say(file);
  e2e::say("(");
  e2e::say(e2e::decimal(static_cast<unsigned long>(line)).text);
  e2e::say(")");
}

// The case's name as GoogleTest shows it, suite first.
struct Name {
  char text[256];
};

Name name_of(const e2e::Case& c) {
  Name name{};
  size_t at = 0;
  const char* const parts[] = {c.suite, ".", c.name};
  for (const char* part : parts) {
    while (*part != '\0' && at + 1 < sizeof name.text)
      name.text[at++] = *part++;
  }
  return name;
}

}  // namespace

namespace e2e {

void report_failure(const char* message, const char* file, int line) {
  write_place(file, line);
  say(": Failure\n");
  say(message);
  say("\n\n");
  outcome.failed = true;
}

void report_skip(const char* why, const char* file, int line) {
  write_place(file, line);
  say(": Skipped\n");
  say(why);
  say("\n\n");
  outcome.skipped = true;
}

}  // namespace e2e

int main(int, char**) {
  const helper::Arguments& args = helper::arguments();
  const wchar_t* paths[helper::kMaxArguments];
  const wchar_t* filter = nullptr;
  int count = 0;
  for (int i = 1; i < args.count && i < helper::kMaxArguments; ++i) {
    const wchar_t* const patterns = filter_in(args.values[i]);
    if (patterns != nullptr) {
      filter = patterns;
    } else {
      paths[count++] = args.values[i];
    }
  }
  if (!e2e::set_up(paths, count)) return 2;
  unsigned long selected = 0;
  for (size_t i = 0; i < e2e::kCaseCount; ++i) {
    if (selects(filter, name_of(e2e::kCases[i]).text)) ++selected;
  }
  if (selected == 0) {
    e2e::tear_down();
    e2e::say("windows_e2e_test: no case matches the filter, so none ran\n");
    return 1;
  }
  unsigned long passed = 0, failed = 0, skipped = 0;
  e2e::say("[==========] Running ");
  e2e::say(e2e::decimal(selected).text);
  e2e::say(" tests.\n");
  for (size_t i = 0; i < e2e::kCaseCount; ++i) {
    const e2e::Case& c = e2e::kCases[i];
    const Name name = name_of(c);
    if (!selects(filter, name.text)) continue;
    e2e::say("[ RUN      ] ");
    e2e::say(name.text);
    e2e::say("\n");
    outcome = Outcome{};
    c.run();
    if (outcome.failed) {
      e2e::say("[  FAILED  ] ");
      ++failed;
    } else if (outcome.skipped) {
      e2e::say("[  SKIPPED ] ");
      ++skipped;
    } else {
      e2e::say("[       OK ] ");
      ++passed;
    }
    e2e::say(name.text);
    e2e::say("\n");
  }
  e2e::tear_down();
  e2e::say("[==========] ");
  e2e::say(e2e::decimal(passed).text);
  e2e::say(" passed, ");
  e2e::say(e2e::decimal(failed).text);
  e2e::say(" failed, ");
  e2e::say(e2e::decimal(skipped).text);
  e2e::say(" skipped\n");
  return failed == 0 ? 0 : 1;
}

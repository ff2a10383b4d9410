// Tests of the Windows end-to-end cases' own machinery: the rules they judge
// by and the checks they report through, which the x86 unit tests run.
#include "e2e_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"

namespace e2e {
namespace {

// What the checks handed to the runner.
std::vector<std::string> failures;
std::vector<std::string> skips;

}  // namespace

void report_failure(const char* message, const char*, int) {
  failures.push_back(message);
}

void report_skip(const char* why, const char*, int) { skips.push_back(why); }

namespace {

TEST(SkipPolicy, SkipFailsOnWindowsUnlessAllowed) {
  struct Case {
    const char* name;
    bool under_wine;
    bool skips_allowed;
    bool skip_fails;
  };
  const Case cases[] = {
      {"Windows", false, false, true},
      {"Windows, QVT_ALLOW_SKIPS set", false, true, false},
      {"Wine", true, false, false},
      {"Wine, QVT_ALLOW_SKIPS set", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.skip_fails, skips_fail(c.under_wine, c.skips_allowed));
  }
}

TEST(SkipPolicy, FailingSkipFailsTheCaseWithWhy) {
  failures.clear();
  skips.clear();
  make_skips_fail(true);
  skip("the ANSI code page is not 1252");
  make_skips_fail(false);
  ASSERT_EQ(1u, failures.size());
  EXPECT_EQ(
      "skipped on Windows, which fails the case unless QVT_ALLOW_SKIPS is "
      "set: the ANSI code page is not 1252",
      failures[0]);
  EXPECT_TRUE(skips.empty());

  failures.clear();
  skip("the ANSI code page is not 1252");
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(std::vector<std::string>{"the ANSI code page is not 1252"}, skips);
}

TEST(HeldFile, HoldIsThreeVersionRunsInMillisecondsWithinBounds) {
  struct Case {
    unsigned long long version_run;
    unsigned long hold;
  };
  const Case cases[] = {
      {0, 700},
      {1, 700},
      {233, 700},
      {234, 702},
      {300, 900},
      {499, 1497},
      {500, 1500},
      {501, 1500},
      {2000, 1500},
      // A --version run that took minutes, or a clock that jumped.
      {1ull << 40, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version_run);
    EXPECT_EQ(c.hold, hold_milliseconds(c.version_run));
  }
}

TEST(HeldFile, ProgramIsAProcessOfItsNameStartedByTheBatch) {
  struct Case {
    const char* name;
    unsigned long entry_parent;
    const wchar_t* entry_file;
    bool is_the_program;
  };
  const Case cases[] = {
      {"the program", 40, L"quorvanta.exe", true},
      {"its name in capitals", 40, L"QUORVANTA.EXE", true},
      {"the console's host", 40, L"conhost.exe", false},
      {"another copy of it", 40, L"xquorvanta.exe", false},
      {"a name it begins", 40, L"quorvanta.ex", false},
      {"a name that begins with it", 40, L"quorvanta.exe2", false},
      {"the program, started by another process", 41, L"quorvanta.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.is_the_program,
              is_program(c.entry_parent, c.entry_file, 40, L"quorvanta.exe"));
  }
}

TEST(RefusedCreate, TimesShowNoWaitAndAnEndToTheOther) {
  struct Case {
    unsigned long long refused;
    unsigned long long given_up;
    Waits waits;
  };
  const Case cases[] = {
      {40, 2100, Waits::kShown},
      {40, 1040, Waits::kShown},
      {40, 1039, Waits::kRefusedWaited},
      {2100, 2140, Waits::kRefusedWaited},
      {2100, 40, Waits::kRefusedWaited},
      {40, 10040, Waits::kShown},
      {40, 10041, Waits::kWaitUnbounded},
      {0, 120000, Waits::kWaitUnbounded},
      // Under emulation every run is slow.
      {3000, 5500, Waits::kShown},
      {3000, 13001, Waits::kWaitUnbounded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.refused << " ms refused, "
                                    << c.given_up << " ms given up");
    EXPECT_EQ(c.waits, compare_waits(c.refused, c.given_up));
  }
}

TEST(NotStarted, OnlyCmdsOwnLineWithItsStatus) {
  struct Case {
    const char* name;
    Text status;
    Text error;
    bool not_started;
  };
  constexpr Text kLine = text(
      "Can't recognize '\"Z:\\bin\\quorvanta.exe\" \"2O' 8'HS\" ' as an "
      "internal or external command, or batch script.\r\n");
  const Case cases[] = {
      {"cmd's line", text("9009\r\n"), kLine, true},
      {"cmd's line, ended by LF alone", text("9009\r\n"),
       text("Can't recognize 'x' as an internal or external command, or "
            "batch script.\n"),
       true},
      {"cmd's line, not ended", text("9009\r\n"),
       text("Can't recognize 'x' as an internal or external command, or "
            "batch script."),
       false},
      {"another status", text("1\r\n"), kLine, false},
      {"the program's status 9009, with no line", text("9009\r\n"), text(""),
       false},
      {"the program's own message", text("9009\r\n"),
       text("Quorvanta: unsafe character '&' in variable name\r\n"), false},
      {"cmd's line and more", text("9009\r\n"),
       text("Can't recognize 'x' as an internal or external command, or "
            "batch script.\r\nQuorvanta: x\r\n"),
       false},
      {"no status", text(""), kLine, false},
      {"a status it begins", text("900"), kLine, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.not_started, cmd_could_not_start(c.status, c.error));
  }
}

TEST(WmicOffset, ThreeDigitsOnWindowsAndTwoMoreUnderWine) {
  struct Case {
    const char* offset;
    bool on_windows;  // taken on Windows
    bool under_wine;  // taken under Wine
    long minutes;     // where taken
  };
  const Case cases[] = {
      {"+060", true, true, 60},      {"+000", true, true, 0},
      {"-210", true, true, -210},    {"+345", true, true, 345},
      {"+60", false, true, 60},      {"+00", false, true, 0},
      {"-60", false, true, -60},     {"+6", false, false, 0},
      {"+0060", false, false, 0},    {"060", false, false, 0},
      {"+", false, false, 0},        {"", false, false, 0},
      {"+0a0", false, false, 0},     {" 060", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const Text offset{c.offset, length_of(c.offset)};
    for (const bool wine : {false, true}) {
      SCOPED_TRACE(wine ? "under Wine" : "on Windows");
      long minutes = 12345;
      const bool taken = read_wmic_offset(offset, wine, &minutes);
      EXPECT_EQ(wine ? c.under_wine : c.on_windows, taken);
      EXPECT_EQ(taken ? c.minutes : 12345, minutes);
    }
  }
}

TEST(Equal, OnlyTheSameBytesAreEqual) {
  struct Case {
    const char* name;
    Text a;
    Text b;
    bool equal;
  };
  const Case cases[] = {
      {"both empty", text(""), text(""), true},
      {"the same line", text("SET X=1\r\n"), text("SET X=1\r\n"), true},
      {"a prefix", text("SET X=1"), text("SET X=1\r\n"), false},
      {"longer", text("SET X=1\r\n"), text("SET X=1"), false},
      {"empty and not", text(""), text("x"), false},
      {"the last byte", text("SET X=1\r\n"), text("SET X=1\r\r"), false},
      {"the first byte", text("SET X=1"), text("set X=1"), false},
      {"past a NUL", text("a\0b"), text("a\0c"), false},
      {"bytes above 127", text("caf\x82"), text("caf\x82"), true},
      {"bytes above 127 apart", text("caf\x82"), text("caf\xe9"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.equal, equal(c.a, c.b));
  }
}

TEST(Checks, EachFailsUnlessItsConditionHolds) {
  Bytes line{true, 9, "SET X=1\r\n"};
  Bytes missing{false, 0, ""};
  struct Case {
    const char* name;
    void (*check)(const Bytes& line, const Bytes& missing);
    const char* failure;  // null where the check passes
  };
  const Case cases[] = {
      {"the same bytes",
       [](const Bytes&, const Bytes&) {
         expect_bytes("the line", text("SET X=1\r\n"), text("SET X=1\r\n"));
       },
       nullptr},
      {"a prefix of the bytes",
       [](const Bytes&, const Bytes&) {
         expect_bytes("the line", text("SET X=1\r\n"), text("SET X=1"));
       },
       "the line\n  expected: \"SET X=1\\r\\n\"\n  actual:   \"SET X=1\""},
      {"the file's bytes",
       [](const Bytes& line, const Bytes&) {
         expect_file("TMPSET.BAT", text("SET X=1\r\n"), line);
       },
       nullptr},
      {"a file that holds more",
       [](const Bytes& line, const Bytes&) {
         expect_file("TMPSET.BAT", text("SET X=1"), line);
       },
       "TMPSET.BAT\n  expected: \"SET X=1\"\n  actual:   \"SET X=1\\r\\n\""},
      {"no file where one is expected empty",
       [](const Bytes&, const Bytes& missing) {
         expect_file("TMPSET.BAT", text(""), missing);
       },
       "TMPSET.BAT: no such file\n  expected: \"\""},
      {"the status",
       [](const Bytes&, const Bytes&) { expect_status("the run", 1, 1); },
       nullptr},
      {"another status",
       [](const Bytes&, const Bytes&) { expect_status("the run", 0, 1); },
       "the run\n  expected status: 0\n  actual status:   1"},
      {"a status of 32 bits",
       [](const Bytes&, const Bytes&) {
         expect_status("the run", 9009, 4294967295ul);
       },
       "the run\n  expected status: 9009\n  actual status:   4294967295"},
      {"a condition that holds",
       [](const Bytes&, const Bytes&) { expect_true("it holds", true); },
       nullptr},
      {"a condition that does not",
       [](const Bytes&, const Bytes&) { expect_true("it holds", false); },
       "it holds"},
      {"bytes shown escaped in a table's row",
       [](const Bytes&, const Bytes&) {
         Trace outer("code page 437");
         Trace inner("e acute");
         expect_bytes("the name", text("caf\x82\"\\"), text("caf\x01"));
       },
       "the name\n  expected: \"caf\\x82\\\"\\\\\"\n  actual:   "
       "\"caf\\x01\"\n  row: code page 437\n  row: e acute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    failures.clear();
    c.check(line, missing);
    if (c.failure == nullptr) {
      EXPECT_TRUE(failures.empty()) << failures[0];
    } else {
      EXPECT_EQ(std::vector<std::string>{c.failure}, failures);
    }
  }
}

}  // namespace
}  // namespace e2e

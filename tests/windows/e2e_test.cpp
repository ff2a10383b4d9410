// End-to-end cases of quorvanta.exe on Windows: batch files run by the
// command processor, and runs started with a UTF-16 command line, compared
// byte for byte. Where Wine differs from Windows, a case checks what Windows
// does and says so; where Wine cannot show a case, the case is skipped under
// Wine with the reason.
#include "batch_run.h"
#include "e2e_dates.h"
#include "e2e_rules.h"

namespace e2e {
namespace {

// How many times a case takes the times of a refused create and of a run
// that gives up on a held file, where they do not show the wait: another
// program's load on the machine can slow either run by a second, where a
// program that waits where it should not, or never gives up, shows it every
// time.
constexpr int kWaitRounds = 3;

constexpr char kUsage[] =
    "Usage: Quorvanta EnvVar\r\n"
    "Quorvanta creates TMPSET.BAT, which has to be CALLed next in batch "
    "file\r\n"
    "EnvVar is set to date/time in form yymmdd-hhnnss\r\n";
// "/?" and "--help": the usage and then a line for each option and token.
constexpr char kHelp[] =
    "Usage: Quorvanta EnvVar\r\n"
    "Quorvanta creates TMPSET.BAT, which has to be CALLed next in batch "
    "file\r\n"
    "EnvVar is set to date/time in form yymmdd-hhnnss\r\n"
    "/F:PATTERN  value: PATTERN, the tokens below filled in, 'text' as is\r\n"
    "/ISO        value: ISO 8601 with the offset, 2024-03-15T09:30:05+01:00\r\n"
    "/WMIC       value: wmic's shape, 20240315093005.412000+060\r\n"
    "/EPOCH      value: Unix time, seconds since 1970-01-01T00:00:00Z\r\n"
    "/AGE        value: seconds from the moment to now\r\n"
    "/UTC        UTC, not local time; /ISO ends in Z\r\n"
    "/PARTS      sets EnvVar_YEAR _MONTH _DAY _HOUR _MINUTE _SECOND _MS "
    "_WEEKDAY too\r\n"
    "/PRINT      value on standard output, in place of EnvVar and file\r\n"
    "/AT:MOMENT  moment: 2024-03-15T09:30:05, 2024-03-15, @SECONDS, wmic's "
    "shape\r\n"
    "/FILE:PATH  moment: the last write of the file or folder PATH\r\n"
    "/ADD:OFFSET offset of the moment: -1D, +2W-3H; units Y M W D H N S\r\n"
    "  yyyy      year, 4 digits\r\n"
    "  yy        year, 2 digits\r\n"
    "  mm        month\r\n"
    "  mmm       month, Jan to Dec\r\n"
    "  mmmm      month, January to December\r\n"
    "  dd        day\r\n"
    "  ddd       weekday, Mon to Sun\r\n"
    "  dddd      weekday, Monday to Sunday\r\n"
    "  hh        hour\r\n"
    "  nn        minute\r\n"
    "  ss        second\r\n"
    "  zzz       millisecond\r\n"
    "  zz        hundredths\r\n"
    "  w         weekday, Monday 1\r\n"
    "  ww        ISO 8601 week, 01 to 53\r\n"
    "  wwww      ISO 8601 week-year, 4 digits\r\n";
// The build passes the project's version.
constexpr char kVersion[] = "quorvanta " QUORVANTA_VERSION "\r\n";

constexpr char kOldFile[] = "SET OLD=1\r\n";

// The stamp yymmdd-hhnnss of the time.
void format_stamp(const SYSTEMTIME& time, char (&stamp)[13]) {
  const unsigned fields[] = {time.wYear % 100u, time.wMonth,  time.wDay,
                             time.wHour,        time.wMinute, time.wSecond};
  size_t at = 0;
  for (size_t i = 0; i < 6; ++i) {
    if (i == 3) stamp[at++] = '-';
    const Decimal<char> digits = decimal(fields[i], 2);
    stamp[at++] = digits.text[0];
    stamp[at++] = digits.text[1];
  }
}

// A reading of the local clock, taken around a run.
struct Clock {
  SYSTEMTIME time;
};

Clock read_clock() {
  Clock clock;
  GetLocalTime(&clock.time);
  return clock;
}

// Whether stamp is the local time of a second from first to last: each of
// those seconds is formatted in turn, the clock readings taken as they are,
// with no zone.
bool stamp_between(Text stamp, const Clock& first, const Clock& last) {
  constexpr ULONGLONG kTicksPerSecond = 10000000;  // 100 ns each
  FILETIME from, to;
  if (stamp.size != 13 || !SystemTimeToFileTime(&first.time, &from) ||
      !SystemTimeToFileTime(&last.time, &to)) {
    return false;
  }
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
           time.dwLowDateTime;
  };
  for (ULONGLONG second = ticks(from) / kTicksPerSecond;
       second <= ticks(to) / kTicksPerSecond; ++second) {
    const ULONGLONG at = second * kTicksPerSecond;
    const FILETIME time{static_cast<DWORD>(at), static_cast<DWORD>(at >> 32)};
    SYSTEMTIME local;
    char text[13];
    if (!FileTimeToSystemTime(&time, &local)) return false;
    format_stamp(local, text);
    if (equal(Text{text, 13}, stamp)) return true;
  }
  return false;
}

// A stamp read from a file; found is false where there was none.
struct FoundStamp {
  bool found;
  char text[13];

  Text view() const { return Text{text, 13}; }
};

// Checks that TMPSET.BAT is exactly "SET <name>=<stamp>" and CR LF, with a
// stamp of local time from first to last; returns the stamp.
FoundStamp expect_stamp_line(const char* what, Text name, const Bytes& file,
                             const Clock& first, const Clock& last,
                             const char* source = __builtin_FILE(),
                             int line = __builtin_LINE()) {
  Buffer form{};
  form.put("SET ").put(name).put("=yymmdd-hhnnss\r\n");
  const size_t stamp_at = 4 + name.size + 1;
  const Text stamp{file.data + stamp_at, 13};
  const bool fits =
      file.exists && file.size == form.size &&
      equal(Text{file.data, stamp_at}, Text{form.data, stamp_at}) &&
      file.data[file.size - 2] == '\r' && file.data[file.size - 1] == '\n' &&
      stamp_between(stamp, first, last);
  if (!fits) {
    char first_stamp[13], last_stamp[13];
    format_stamp(first.time, first_stamp);
    format_stamp(last.time, last_stamp);
    Buffer message{};
    message.put(what).put(": not the line with a stamp from ");
    message.put(Text{first_stamp, 13}).put(" to ").put(Text{last_stamp, 13});
    const Text actual = file.view();
    const Text expected = form.view();
    fail(message.c_str(), &expected, &actual, source, line);
    return FoundStamp{};
  }
  FoundStamp found{true, {}};
  for (size_t i = 0; i < 13; ++i) found.text[i] = stamp.data[i];
  return found;
}

// Whether report is the failure report of an exe named module for message,
// with a location of eight upper-case hexadecimal digits, which is stored
// in location.
bool is_report(Text report, Text module, const char* message,
               char (&location)[9]) {
  Buffer form{};
  form.put("Exception EInOutError in module ").put(module).put(" at ");
  const size_t location_at = form.size;
  form.put("00000000.\r\n").put(message).put("\r\n\r\n");
  if (report.size != form.size) return false;
  for (size_t i = 0; i < report.size; ++i) {
    const char byte = report.data[i];
    if (i >= location_at && i < location_at + 8) {
      if (!((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F'))) {
        return false;
      }
      location[i - location_at] = byte;
    } else if (byte != form.data[i]) {
      return false;
    }
  }
  location[8] = '\0';
  return true;
}

void expect_report(Text report, Text module, const char* message,
                   char (&location)[9], const char* file = __builtin_FILE(),
                   int line = __builtin_LINE()) {
  if (!is_report(report, module, message, location)) {
    Buffer form{};
    form.put("Exception EInOutError in module ").put(module);
    form.put(" at XXXXXXXX.\r\n").put(message).put("\r\n\r\n");
    const Text expected = form.view();
    fail("the failure report", &expected, &report, file, line);
  }
}

void write_old_file(const Folder& folder, const void*) {
  write_bytes(folder, L"TMPSET.BAT", text(kOldFile));
}

// Whether the user may write a file that has the read-only attribute: Wine,
// run by root, lets root open it for writing, as Unix does.
bool read_only_is_enforced(const Folder& folder) {
  write_bytes(folder, L"probe.txt", text("x"));
  wchar_t path[kMaxPath];
  if (!path_in(folder, L"probe.txt", path) ||
      !SetFileAttributesW(path, FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  const HANDLE file = CreateFileW(
      path, GENERIC_WRITE, /*dwShareMode=*/0, /*lpSecurityAttributes=*/nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  CloseHandle(file);
  return false;
}

constexpr char kReadOnlyNotEnforced[] =
    "Wine, run by root, writes a read-only file as Unix lets root do; Windows "
    "refuses";

// --- The usage text and the version ---

void options_print_their_text() {
  struct Row {
    const char* what;
    Text arguments;
    Text status;
    Text out;
  };
  const Row rows[] = {
      {"no argument", text(""), text("1\r\n"), text(kUsage)},
      {"an empty argument", text("\"\""), text("1\r\n"), text(kUsage)},
      {"/?", text("/?"), text("1\r\n"), text(kHelp)},
      {"/? after blanks", text("\"  /?\""), text("1\r\n"), text(kHelp)},
      {"/? and more", text("/? X"), text("1\r\n"), text(kHelp)},
      {"--help", text("--help"), text("1\r\n"), text(kHelp)},
      {"--help after blanks, and more", text("\"  --help\" X"), text("1\r\n"),
       text(kHelp)},
      {"/? after an option", text("/ISO /?"), text("1\r\n"), text(kHelp)},
      {"--version", text("--version"), text("0\r\n"), text(kVersion)},
      {"--version after blanks", text("\"  --version\""), text("0\r\n"),
       text(kVersion)},
  };
  for (const Row& row : rows) {
    Trace trace(row.what);
    Buffer batch{};
    batch.line("@echo off");
    run_captured(&batch, row.arguments);
    const BatchRun run = run_batch(batch.view());
    if (!run.ran) continue;
    expect_captured(run, row.status, row.out, text(""));
    expect_true("no TMPSET.BAT", !exists(run.folder, L"TMPSET.BAT"));
  }
}

// --- A run and its CALL ---

void run_sets_the_variable_to_the_local_stamp() {
  // An older, longer file is replaced as a whole.
  static const char kLonger[] =
      "REM old\r\nREM old\r\nREM old\r\nREM old\r\nREM old\r\nREM old\r\n";
  Buffer batch{};
  batch.line("@echo off");
  run_captured(&batch, text("BUILDSTAMP"));
  batch.line("call TMPSET.BAT").line(">variable.txt echo %BUILDSTAMP%");
  const Clock before = read_clock();
  const BatchRun run = run_batch(
      batch.view(), {.prepare = [](const Folder& folder, const void*) {
        write_bytes(folder, L"TMPSET.BAT", text(kLonger));
      }});
  const Clock after = read_clock();
  if (!run.ran) return;
  expect_captured(run, text("0\r\n"), text(""), text(""));
  const FoundStamp stamp = expect_stamp_line(
      "TMPSET.BAT", text("BUILDSTAMP"), run.read(L"TMPSET.BAT"), before, after);
  if (!stamp.found) return;
  Buffer variable{};
  variable.put(stamp.view()).put("\r\n");
  expect_file("the variable after the CALL", variable.view(),
              run.read(L"variable.txt"));
}

void name_is_the_first_argument_as_written() {
  struct Row {
    const char* what;
    Text arguments;
    Text name;
  };
  const Row rows[] = {
      // No escape character: the backslash stays, the quote opens.
      {"backslash and quotes", text("A\\\"B C\""), text("A\\B C")},
      {"a quoted blank", text("\"MY VAR\""), text("MY VAR")},
      {"an empty first argument", text("\"\" FOO"), text("FOO")},
      {"a second argument", text("FIRST SECOND"), text("FIRST")},
      {"the first 40 bytes",
       text("NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNCUTME"),
       text("NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN")},
  };
  for (const Row& row : rows) {
    Trace trace(row.what);
    Buffer batch{};
    batch.line("@echo off");
    run_captured(&batch, row.arguments);
    const Clock before = read_clock();
    const BatchRun run = run_batch(batch.view());
    const Clock after = read_clock();
    if (!run.ran) continue;
    expect_captured(run, text("0\r\n"), text(""), text(""));
    expect_stamp_line("TMPSET.BAT", row.name, run.read(L"TMPSET.BAT"), before,
                      after);
  }
}

// --- Refused names ---

void refused_name_changes_nothing() {
  struct Row {
    const char* what;
    Text arguments;
    Text message;
  };
  const Row rows[] = {
      {"&", text("\"X&echo INJECTED\""),
       text("Quorvanta: unsafe character '&' in variable name\r\n")},
      {"|", text("\"X|more\""),
       text("Quorvanta: unsafe character '|' in variable name\r\n")},
      {">", text("\"X>out.txt\""),
       text("Quorvanta: unsafe character '>' in variable name\r\n")},
      {"/A", text("\"/A MYV=7,X\""),
       text("Quorvanta: variable name starts with '/', which SET reads as a "
            "switch\r\n")},
      {"/P", text("\"/P MYV\""),
       text("Quorvanta: variable name starts with '/', which SET reads as a "
            "switch\r\n")},
      {",", text("\",MYV\""),
       text("Quorvanta: variable name starts with ',', which SET skips as a "
            "delimiter\r\n")},
      {";", text("\";MYV\""),
       text("Quorvanta: variable name starts with ';', which SET skips as a "
            "delimiter\r\n")},
      {"=", text("\"=MYV\""),
       text("Quorvanta: variable name starts with '=', which SET skips as a "
            "delimiter\r\n")},
  };
  for (const Row& row : rows) {
    Trace trace(row.what);
    Buffer batch{};
    batch.line("@echo off").line("set MYV=kept");
    run_captured(&batch, row.arguments);
    batch.line("call TMPSET.BAT <nul").line(">variable.txt echo [%MYV%]");
    const BatchRun run = run_batch(batch.view(), {.prepare = write_old_file});
    if (!run.ran) continue;
    expect_captured(run, text("1\r\n"), text(""), row.message);
    expect_file("TMPSET.BAT as it was", text(kOldFile),
                run.read(L"TMPSET.BAT"));
    expect_file("the variable after the CALL", text("[kept]\r\n"),
                run.read(L"variable.txt"));
    expect_true("no out.txt", !exists(run.folder, L"out.txt"));
    expect_bytes("cmd's own output", text(""), run.console.view());
  }
}

void command_processor_runs_what_a_refused_name_would_do() {
  // Why such names are refused: CALLed, these lines run a command or set
  // another variable. SET with a name alone lists the variables whose names
  // start with it: no variable's name starts with QVTNONE, so the command's
  // output is all there is. SET /A reads a number with a leading zero as
  // octal, which 093005 is not: the time of day has none.
  struct Row {
    const char* what;
    Text line;
    Text console;
  };
  const Row rows[] = {
      {"&", text("SET QVTNONE&echo INJECTED=240315-093005\r\n"),
       text("INJECTED=240315-093005\r\n[kept]\r\n")},
      {"/A", text("SET /A MYV=7,X=240315-193005\r\n"), text("[7]\r\n")},
  };
  for (const Row& row : rows) {
    Trace trace(row.what);
    Buffer batch{};
    batch.line("@echo off").line("set MYV=kept");
    batch.line("call TMPSET.BAT 2>nul").line("echo [%MYV%]");
    const BatchRun run = run_batch(
        batch.view(), {.prepare =
                           [](const Folder& folder, const void* row) {
                             write_bytes(folder, L"TMPSET.BAT",
                                         static_cast<const Row*>(row)->line);
                           },
                       .row = &row});
    if (!run.ran) continue;
    expect_bytes("cmd's own output", row.console, run.console.view());
  }
}

// --- Failure reports ---

// Preparations of a folder for a failed open.
void make_folder_named_batch_file(const Folder& folder, const void*) {
  wchar_t path[kMaxPath];
  if (!path_in(folder, L"TMPSET.BAT", path) ||
      !CreateDirectoryW(path, /*lpSecurityAttributes=*/nullptr)) {
    fail("cannot make the folder TMPSET.BAT", nullptr, nullptr);
  }
}

// The old file, with the attribute given.
void write_old_file_with(const Folder& folder, DWORD attribute) {
  write_old_file(folder, nullptr);
  wchar_t path[kMaxPath];
  if (!path_in(folder, L"TMPSET.BAT", path) ||
      !SetFileAttributesW(path, attribute)) {
    fail("cannot set TMPSET.BAT's attribute", nullptr, nullptr);
  }
}

void failed_open_is_reported() {
  struct Row {
    const char* what;
    Text command;  // the program and its argument, as the batch runs them
    Text module;   // the program's name in the report
    Prepare prepare;
    Hold hold;
    const char* message;
    bool keeps_folder;  // else the old file
    // Whether a run under Wine may instead replace the file with its whole
    // line, never a half-written one: a hidden file, which Windows refuses
    // to replace with CREATE_ALWAYS and FILE_ATTRIBUTE_NORMAL (access
    // denied) and Wine does not.
    bool wine_may_succeed;
  };
  const Text program = text("\"%QVT_EXE%\" X");
  const Text module{setup.exe_name, length_of(setup.exe_name)};
  const Row rows[] = {
      {"a folder named TMPSET.BAT", program, module,
       make_folder_named_batch_file, Hold::kNone, "File access denied.", true,
       false},
      {"a renamed copy", text("stamp2.exe X"), text("stamp2.exe"),
       [](const Folder& folder, const void*) {
         copy_exe(folder, L"stamp2.exe");
         make_folder_named_batch_file(folder, nullptr);
       },
       Hold::kNone, "File access denied.", true, false},
      // e acute is 0xE9 in the ANSI code page; the report and the batch file
      // are in the OEM one, where it is 0x82.
      {"a name above 127", text("caf\x82.exe X"), text("caf\x82.exe"),
       [](const Folder& folder, const void*) {
         copy_exe(folder, L"caf\u00e9.exe");
         make_folder_named_batch_file(folder, nullptr);
       },
       Hold::kNone, "File access denied.", true, false},
      {"a hidden file", program, module,
       [](const Folder& folder, const void*) {
         write_old_file_with(folder, FILE_ATTRIBUTE_HIDDEN);
       },
       Hold::kNone, "File access denied.", false, true},
      {"a system file", program, module,
       [](const Folder& folder, const void*) {
         write_old_file_with(folder, FILE_ATTRIBUTE_SYSTEM);
       },
       Hold::kNone, "File access denied.", false, true},
      {"a file held with no sharing", program, module, write_old_file,
       Hold::kThroughout, "I/O error 32.", false, false},
  };
  char first_location[9] = "";
  for (const Row& row : rows) {
    Trace trace(row.what);
    if (row.module.size == 0) {
      fail("the program's name is not in the OEM code page", nullptr, nullptr);
      continue;
    }
    Buffer batch{};
    batch.line("@echo off");
    batch.put(row.command).line(" >stdout.txt 2>stderr.txt");
    batch.line(">status.txt echo %ERRORLEVEL%");
    const Clock before = read_clock();
    const BatchRun run =
        run_batch(batch.view(), {.prepare = row.prepare, .hold = row.hold});
    const Clock after = read_clock();
    if (!run.ran) continue;
    const Bytes status = run.read(L"status.txt");
    if (row.wine_may_succeed && setup.wine && status.size > 0 &&
        status.data[0] == '0') {
      expect_captured(run, text("0\r\n"), text(""), text(""));
      expect_stamp_line("TMPSET.BAT replaced", text("X"),
                        run.read(L"TMPSET.BAT"), before, after);
      continue;
    }
    expect_file("the status", text("1\r\n"), status);
    expect_file("the standard output", text(""), run.read(L"stdout.txt"));
    char location[9] = "";
    const Bytes report = run.read(L"stderr.txt");
    expect_report(report.view(), row.module, row.message, location);
    if (row.keeps_folder) {
      expect_true("the folder TMPSET.BAT is left",
                  is_folder(run.folder, L"TMPSET.BAT"));
    } else {
      const Bytes file = run.read(L"TMPSET.BAT");
      expect_file("TMPSET.BAT as it was", text(kOldFile), file);
    }
    // The location tells the failed call apart, and only that: every row
    // fails at the open.
    if (location[0] != '\0') {
      if (first_location[0] == '\0') {
        for (size_t i = 0; i < 9; ++i) first_location[i] = location[i];
      }
      expect_bytes("the location, the same for every failed open",
                   Text{first_location, 8}, Text{location, 8});
    }
  }
}

// A read-only TMPSET.BAT, or a folder of that name where read_only is
// false, is no other program's passing hold: the run reports it at once,
// where a file held by another program is waited for, about two seconds,
// and given up on. The wait has an end: the run that gives up takes at
// most ten seconds longer than the refused one. Compared within the case,
// so that it holds under emulation too, where every run is slow, and taken
// again where the times do not show it (kWaitRounds).
void refused_create_is_reported_without_the_wait(bool read_only) {
  Folder folder;
  if (!new_folder(&folder)) return;
  if (read_only && !read_only_is_enforced(folder)) {
    skip(kReadOnlyNotEnforced);
    return;
  }
  Folder held_folder;
  if (!new_folder(&held_folder)) return;
  write_old_file(held_folder, nullptr);
  if (read_only) {
    write_old_file_with(folder, FILE_ATTRIBUTE_READONLY);
  } else {
    make_folder_named_batch_file(folder, nullptr);
  }
  Buffer times{};
  for (int round = 1; round <= kWaitRounds; ++round) {
    const HANDLE held = hold_batch_file(held_folder);
    if (!held) return;
    const ProcessResult given_up = spawn(held_folder, nullptr, L"X");
    CloseHandle(held);
    if (!given_up.ran) return;
    expect_status("the run that gives up on the held file", 1, given_up.status);

    const ProcessResult refused = spawn(folder, nullptr, L"X");
    if (!refused.ran) return;
    expect_status("the refused run", 1, refused.status);
    expect_file("the standard output", text(""),
                read_bytes(folder, L"stdout.txt"));
    char location[9];
    expect_report(read_bytes(folder, L"stderr.txt").view(),
                  Text{setup.exe_name, length_of(setup.exe_name)},
                  "File access denied.", location);
    if (read_only) {
      expect_file("TMPSET.BAT as it was", text(kOldFile),
                  read_bytes(folder, L"TMPSET.BAT"));
    } else {
      expect_true("the folder TMPSET.BAT is left",
                  is_folder(folder, L"TMPSET.BAT"));
    }
    const Waits waits =
        compare_waits(refused.milliseconds, given_up.milliseconds);
    if (waits == Waits::kShown) return;
    times.put("\n  the refused create took ")
        .put(decimal(refused.milliseconds).text)
        .put(" ms, the run that gave up on a held file ")
        .put(decimal(given_up.milliseconds).text)
        .put(waits == Waits::kWaitUnbounded
                 ? " ms: more than ten seconds longer"
                 : " ms: less than a second longer");
  }
  Buffer message{};
  message.put("no round of ").put(decimal(kWaitRounds).text);
  message.put(" showed the refused create without the wait").put(times.view());
  fail(message.c_str(), nullptr, nullptr);
}

void report_names_the_exe_in_the_batch_code_page() {
  // The exe's name is read in UTF-16 and written in OEM 437, where there is
  // no console: capital sigma, which the ANSI code page 1252 lacks, is 0xE4,
  // and a fullwidth X, which 437 lacks, becomes a question mark, never a
  // look-alike X.
  if (GetOEMCP() != 437) {
    skip("the expected bytes are those of the OEM code page 437");
    return;
  }
  Folder folder;
  if (!new_folder(&folder)) return;
  wchar_t path[kMaxPath];
  if (!path_in(folder, L"TMPSET.BAT", path)) return;
  CreateDirectoryW(path, /*lpSecurityAttributes=*/nullptr);
  copy_exe(folder, L"x\u03a3\uff38.exe");
  const ProcessResult run = spawn(folder, L"x\u03a3\uff38.exe", L"X");
  if (!run.ran) return;
  expect_status("the run", 1, run.status);
  expect_file("the standard output", text(""),
              read_bytes(folder, L"stdout.txt"));
  char location[9];
  expect_report(read_bytes(folder, L"stderr.txt").view(), text("x\xe4?.exe"),
                "File access denied.", location);
}

// --- A held file ---

void file_held_for_a_moment_is_waited_for() {
  // A virus scanner, the search indexer or another run opens the file for a
  // moment: the run waits and writes its whole line. (Held for good, it is
  // reported as a sharing violation: failed_open_is_reported.) The hold
  // ends only after the program is seen running, and lasts three times a
  // run of the program, measured here, so that the program has met it.
  Folder folder;
  if (!new_folder(&folder)) return;
  const ProcessResult version = spawn(folder, nullptr, L"--version");
  if (!version.ran) return;
  expect_status("the --version run", 0, version.status);
  const unsigned long hold = hold_milliseconds(version.milliseconds);
  Buffer note{};
  note.put("TMPSET.BAT is held ").put(decimal(hold).text);
  note.put(" ms once the program runs; a --version run took ");
  note.put(decimal(version.milliseconds).text).put(" ms\n");
  say(note.c_str());

  Buffer batch{};
  batch.line("@echo off");
  run_captured(&batch, text("X"));
  const Clock before = read_clock();
  const BatchRun run = run_batch(batch.view(), {.prepare = write_old_file,
                                                .hold = Hold::kForAMoment,
                                                .hold_milliseconds = hold});
  const Clock after = read_clock();
  if (!run.ran) return;
  expect_true("the program ran while TMPSET.BAT was held",
              run.held_when_the_program_ran);
  if (run.held_when_the_program_ran && run.ran_on_milliseconds < hold) {
    // The file was let go before the hold was over, or the program did not
    // wait for it.
    Buffer message{};
    message.put("the program ended ")
        .put(decimal(run.ran_on_milliseconds).text);
    message.put(" ms after it was seen, within the hold of ");
    message.put(decimal(hold).text).put(" ms");
    fail(message.c_str(), nullptr, nullptr);
  }
  expect_captured(run, text("0\r\n"), text(""), text(""));
  expect_stamp_line("TMPSET.BAT", text("X"), run.read(L"TMPSET.BAT"), before,
                    after);
}

void other_program_does_not_end_the_hold() {
  // The hold ends once the program itself is seen running, a process of its
  // file name started by the batch's cmd: a copy of it under another name,
  // which the batch starts in its place, is another program, and meets the
  // file held until the run ends. It gives up, as on a file held for good.
  wchar_t copy[kMaxPath] = L"x";
  Buffer module{};
  module.put("x").put(setup.exe_name);
  if (setup.exe_name[0] == '\0' || !append(copy, kMaxPath, setup.exe_file)) {
    fail("the program's name is not in the OEM code page", nullptr, nullptr);
    return;
  }
  Buffer batch{};
  batch.line("@echo off").put("\"").put(module.view()).put("\" X");
  batch.line(" >stdout.txt 2>stderr.txt").line(">status.txt echo %ERRORLEVEL%");
  const BatchRun run = run_batch(
      batch.view(), {.prepare =
                         [](const Folder& folder, const void* name) {
                           copy_exe(folder, static_cast<const wchar_t*>(name));
                           write_old_file(folder, nullptr);
                         },
                     .row = copy,
                     .hold = Hold::kForAMoment,
                     .hold_milliseconds = kMinHoldMilliseconds});
  if (!run.ran) return;
  expect_true("a program of another name was not taken for the program",
              !run.held_when_the_program_ran);
  expect_file("the status", text("1\r\n"), run.read(L"status.txt"));
  expect_file("the standard output", text(""), run.read(L"stdout.txt"));
  char location[9];
  expect_report(run.read(L"stderr.txt").view(), module.view(), "I/O error 32.",
                location);
  expect_file("TMPSET.BAT as it was", text(kOldFile), run.read(L"TMPSET.BAT"));
}

// --- The value's shapes ---

// The zone's offset from UTC now, in minutes east: local time is UTC plus
// this.
long zone_offset_minutes() {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  const DWORD now = GetDynamicTimeZoneInformation(&zone);
  long bias = zone.Bias;
  if (now == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  if (now == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  return -bias;
}

// What a value read by its shape holds.
struct Value {
  SYSTEMTIME time;  // the fields it has; wMilliseconds where it has them
  int weekday;      // 1 Monday to 7 Sunday, or 0 where it has none
  bool has_offset;
  long offset;  // minutes east of UTC
};

// Reads value by shape: Y four digits of the year, y two, M month, D day,
// h hour, n minute, s second, z milliseconds (three digits), w the weekday
// (one), d any digit, O the offset as ISO 8601 writes it (+05:45), W as
// /WMIC does (+345, +060), V as the wmic that runs here does (read_wmic_offset:
// +60 too under Wine); any other byte stands for itself. Returns false where
// value does not have the shape. A year of two digits is taken in the century
// of century_of.
bool read_value(Text value, const char* shape, WORD century_of, Value* out) {
  *out = Value{};
  size_t at = 0;
  // The next count bytes as a decimal number, or -1 where they are not
  // digits.
  auto digits = [&](size_t count) -> long {
    long number = 0;
    for (size_t i = 0; i < count; ++i, ++at) {
      if (at >= value.size || value.data[at] < '0' || value.data[at] > '9') {
        return -1;
      }
      number = number * 10 + (value.data[at] - '0');
    }
    return number;
  };
  auto field = [&](size_t count, WORD* into) {
    const long number = digits(count);
    if (number < 0) return false;
    *into = static_cast<WORD>(number);
    return true;
  };
  for (const char* c = shape; *c != '\0'; ++c) {
    bool fits = true;
    switch (*c) {
      case 'Y':
        fits = field(4, &out->time.wYear);
        break;
      case 'y':
        fits = field(2, &out->time.wYear);
        out->time.wYear =
            static_cast<WORD>(out->time.wYear + century_of / 100 * 100);
        break;
      case 'M':
        fits = field(2, &out->time.wMonth);
        break;
      case 'D':
        fits = field(2, &out->time.wDay);
        break;
      case 'h':
        fits = field(2, &out->time.wHour);
        break;
      case 'n':
        fits = field(2, &out->time.wMinute);
        break;
      case 's':
        fits = field(2, &out->time.wSecond);
        break;
      case 'z':
        fits = field(3, &out->time.wMilliseconds);
        break;
      case 'w':
        out->weekday = static_cast<int>(digits(1));
        break;
      case 'd':
        fits = digits(1) >= 0;
        break;
      case 'V': {
        const size_t sign = at++;
        while (at < value.size && value.data[at] >= '0' &&
               value.data[at] <= '9') {
          ++at;
        }
        if (!read_wmic_offset(Text{value.data + sign, at - sign}, setup.wine,
                              &out->offset)) {
          return false;
        }
        out->has_offset = true;
        break;
      }
      case 'O':
      case 'W': {
        if (at >= value.size ||
            (value.data[at] != '+' && value.data[at] != '-')) {
          return false;
        }
        const bool west = value.data[at++] == '-';
        long minutes = digits(*c == 'W' ? 3 : 2);
        if (*c == 'O') {
          const bool colon = at < value.size && value.data[at++] == ':';
          const long rest = colon ? digits(2) : -1;
          minutes = minutes < 0 || rest < 0 ? -1 : minutes * 60 + rest;
        }
        if (minutes < 0) return false;
        out->has_offset = true;
        out->offset = west ? -minutes : minutes;
        break;
      }
      default:
        fits = at < value.size && value.data[at++] == *c;
    }
    if (!fits || out->weekday < 0) return false;
  }
  return at == value.size;
}

// The second of a local time, counted from 1601, or -1 where the fields are
// no time.
long long second_of(const SYSTEMTIME& time) {
  SYSTEMTIME whole = time;
  whole.wMilliseconds = 0;
  whole.wDayOfWeek = 0;
  FILETIME file;
  if (!SystemTimeToFileTime(&whole, &file)) return -1;
  const ULONGLONG ticks =
      (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  return static_cast<long long>(ticks / 10000000);
}

// The ISO weekday of the date of time, 1 Monday to 7 Sunday, or 0.
int weekday_of(const SYSTEMTIME& time) {
  SYSTEMTIME whole = time;
  FILETIME file;
  SYSTEMTIME read;
  if (!SystemTimeToFileTime(&whole, &file) ||
      !FileTimeToSystemTime(&file, &read)) {
    return 0;
  }
  return read.wDayOfWeek == 0 ? 7 : read.wDayOfWeek;
}

// Checks that value has the shape and is the local time of a second from
// first to last, of the weekday of its date and with the zone's offset,
// where the shape has them; returns what it holds, read false where not.
struct CheckedValue {
  bool read;
  Value value;
};

CheckedValue expect_value(const char* what, Text value, const char* shape,
                          const Clock& first, const Clock& last,
                          const char* file = __builtin_FILE(),
                          int line = __builtin_LINE()) {
  CheckedValue checked{};
  checked.read = read_value(value, shape, first.time.wYear, &checked.value);
  const Value& v = checked.value;
  const long long second = checked.read ? second_of(v.time) : -1;
  const char* wrong = nullptr;
  if (!checked.read || second < 0) {
    wrong = ": not of the shape ";
  } else if (second < second_of(first.time) || second > second_of(last.time)) {
    wrong =
        ": not a second between the clock's readings around the run, "
        "of the shape ";
  } else if (v.weekday != 0 && v.weekday != weekday_of(v.time)) {
    wrong = ": not the weekday of its date, in the shape ";
  } else if (v.has_offset && v.offset != zone_offset_minutes()) {
    wrong = ": not the zone's offset, in the shape ";
  }
  if (wrong == nullptr) return checked;
  char from[13], to[13];
  format_stamp(first.time, from);
  format_stamp(last.time, to);
  Buffer message{};
  message.put(what).put(wrong).put(shape).put(" (the clock read ");
  message.put(Text{from, 13}).put(" and ").put(Text{to, 13}).put(")");
  fail(message.c_str(), nullptr, &value, file, line);
  checked.read = false;
  return checked;
}

// The text between "[" and "]\r\n" of a line the batch echoed, or an empty
// text where the file is not such a line.
Text bracketed(const Bytes& file) {
  if (!file.exists || file.size < 4 || file.data[0] != '[' ||
      !equal(Text{file.data + file.size - 3, 3}, text("]\r\n"))) {
    return text("");
  }
  return Text{file.data + 1, file.size - 4};
}

// A case's folder with a blank in its name: where a batch CALLs TMPSET.BAT
// from the current folder, or by its own folder, as "%~dp0TMPSET.BAT".
bool new_folder_with_a_blank(Folder* folder) {
  if (!new_folder(folder) || !append(folder->path, kMaxPath, L"\\with blank")) {
    return false;
  }
  if (!CreateDirectoryW(folder->path, /*lpSecurityAttributes=*/nullptr)) {
    fail("cannot make a folder with a blank in its name", nullptr, nullptr);
    return false;
  }
  return true;
}

// The file name "<prefix><digit>.txt", for the outputs of one of several
// runs in one batch.
struct NumberedName {
  wchar_t wide[16];
  char bytes[16];
};

NumberedName numbered(const char* prefix, size_t number) {
  NumberedName name{};
  size_t at = 0;
  for (const char* c = prefix; *c != '\0'; ++c) name.bytes[at++] = *c;
  name.bytes[at++] = static_cast<char>('0' + number);
  for (const char* c = ".txt"; *c != '\0'; ++c) name.bytes[at++] = *c;
  for (size_t i = 0; i < at; ++i)
    name.wide[i] = static_cast<wchar_t>(name.bytes[i]);
  return name;
}

void options_set_the_variables_they_shape() {
  // Each run in turn, then CALLed: a pattern, wmic's shape, and the parts,
  // which follow the value's line. The batch runs in a folder with a blank
  // in its name and CALLs the file by that folder's path.
  struct Row {
    const char* what;
    Text arguments;  // the options and the name
    Text name;
    const char* shape;
  };
  const Row rows[] = {
      {"/F:", text("/F:yyyy-mm-dd_hh.nn.ss.zzz_w F"), text("F"),
       "Y-M-D_h.n.s.z_w"},
      {"/WMIC", text("/wmic W"), text("W"), "YMDhns.z000W"},
      {"/PARTS", text("/PARTS P"), text("P"), "yMD-hns"},
  };
  // The variables of /PARTS, each followed by its digits.
  const char* const parts[] = {"_YEAR",   "_MONTH",  "_DAY", "_HOUR",
                               "_MINUTE", "_SECOND", "_MS",  "_WEEKDAY"};
  Folder folder;
  if (!new_folder_with_a_blank(&folder)) return;
  Buffer batch{};
  batch.line("@echo off");
  for (size_t r = 0; r < 3; ++r) {
    batch.put("\"%QVT_EXE%\" ").put(rows[r].arguments);
    batch.put(" >").put(numbered("stdout", r).bytes);
    batch.put(" 2>").line(numbered("stderr", r).bytes);
    batch.put(">").put(numbered("status", r).bytes).line(" echo %ERRORLEVEL%");
    batch.line("call \"%~dp0TMPSET.BAT\"");
    batch.put(">").put(numbered("value", r).bytes).put(" echo [%");
    batch.put(rows[r].name).line("%]");
  }
  for (size_t k = 0; k < 8; ++k) {
    batch.put(">").put(numbered("part", k).bytes).put(" echo [%P");
    batch.put(parts[k]).line("%]");
  }
  write_bytes(folder, L"case.bat", batch.view());
  wchar_t command_line[] = L"cmd.exe /d /e:on /v:off /c case.bat";
  const Clock before = read_clock();
  const ProcessResult run =
      run_process(folder, {.application = setup.command_processor,
                           .command_line = command_line,
                           .creation_flags = CREATE_NO_WINDOW,
                           .out_name = L"console.txt",
                           .err_name = L"console-errors.txt"});
  const Clock after = read_clock();
  if (!run.ran) return;
  CheckedValue values[3];
  for (size_t r = 0; r < 3; ++r) {
    Trace trace(rows[r].what);
    expect_file("the status", text("0\r\n"),
                read_bytes(folder, numbered("status", r).wide));
    expect_file("the standard output", text(""),
                read_bytes(folder, numbered("stdout", r).wide));
    expect_file("the standard error", text(""),
                read_bytes(folder, numbered("stderr", r).wide));
    values[r] =
        expect_value("the variable after the CALL",
                     bracketed(read_bytes(folder, numbered("value", r).wide)),
                     rows[r].shape, before, after);
  }
  // The parts are of the reading that gave P, which has all but the
  // milliseconds and the weekday; TMPSET.BAT is the last run's.
  if (!values[2].read) return;
  const SYSTEMTIME& time = values[2].value.time;
  const Bytes ms_file = read_bytes(folder, numbered("part", 6).wide);
  const Text ms = bracketed(ms_file);
  Value ms_read{};
  expect_true("P_MS is three digits",
              read_value(ms, "z", time.wYear, &ms_read));
  const unsigned digits[] = {time.wYear,
                             time.wMonth,
                             time.wDay,
                             time.wHour,
                             time.wMinute,
                             time.wSecond,
                             0,
                             static_cast<unsigned>(weekday_of(time))};
  const size_t widths[] = {4, 2, 2, 2, 2, 2, 3, 1};
  Buffer file{};
  file.put("SET P=").line(
      bracketed(read_bytes(folder, numbered("value", 2).wide)));
  for (size_t k = 0; k < 8; ++k) {
    Trace trace(parts[k]);
    Buffer value{};
    if (k == 6) {
      value.put(ms);
    } else {
      value.put(decimal(digits[k], widths[k]).text);
    }
    Buffer line{};
    line.put("[").put(value.view()).put("]\r\n");
    expect_file("the part after the CALL", line.view(),
                read_bytes(folder, numbered("part", k).wide));
    file.put("SET P").put(parts[k]).put("=").line(value.view());
  }
  expect_file("TMPSET.BAT of /PARTS", file.view(),
              read_bytes(folder, L"TMPSET.BAT"));
}

void print_sets_a_variable_by_for_f_and_leaves_no_file() {
  // The way with no file: the value on standard output, read by for /f as
  // scripts read PowerShell's, with the program found in the current folder
  // by the name a script gives it. Inside a block the variable is read with
  // delayed expansion, as !TS!: %TS% would be read before the block runs.
  struct Row {
    const char* what;
    Text lines;
  };
  const Row rows[] = {
      {"for /f",
       text("for /f \"delims=\" %%T in ('quorvanta /PRINT /ISO') do set "
            "\"TS=%%T\"\r\n"
            ">variable.txt echo [%TS%]\r\n")},
      {"for /f in a block, with delayed expansion",
       text("setlocal enabledelayedexpansion\r\n"
            "(\r\n"
            "  for /f \"delims=\" %%T in ('quorvanta /PRINT /ISO') do set "
            "\"TS=%%T\"\r\n"
            "  >variable.txt echo [!TS!]\r\n"
            ")\r\n")},
  };
  for (const Row& row : rows) {
    Trace trace(row.what);
    Buffer batch{};
    batch.line("@echo off").put(row.lines);
    const Clock before = read_clock();
    const BatchRun run = run_batch(
        batch.view(), {.prepare = [](const Folder& folder, const void*) {
          copy_exe(folder, L"quorvanta.exe");
        }});
    const Clock after = read_clock();
    if (!run.ran) continue;
    expect_value("TS after for /f", bracketed(run.read(L"variable.txt")),
                 "Y-M-DTh:n:sO", before, after);
    expect_bytes("cmd's own output", text(""), run.console.view());
    expect_true("no TMPSET.BAT", !exists(run.folder, L"TMPSET.BAT"));
  }
}

// The value wmic prints for `wmic os get LocalDateTime`, which Windows's and
// Wine's wmic write in UTF-16 into a file: its characters below 128 as
// bytes, from the first digit to the end of its run of digits, period, sign
// and digits.
Buffer wmic_value(const Bytes& output) {
  Buffer ascii{};
  for (size_t i = 0; i < output.size; ++i) {
    const char byte = output.data[i];
    if (byte != '\0' && static_cast<unsigned char>(byte) < 128) {
      ascii.put(Text{&byte, 1});
    }
  }
  Buffer value{};
  size_t at = 0;
  while (at < ascii.size && (ascii.data[at] < '0' || ascii.data[at] > '9')) {
    ++at;
  }
  while (at < ascii.size && ((ascii.data[at] >= '0' && ascii.data[at] <= '9') ||
                             ascii.data[at] == '.' || ascii.data[at] == '+' ||
                             ascii.data[at] == '-')) {
    value.put(Text{ascii.data + at++, 1});
  }
  return value;
}

void wmic_shape_agrees_with_wmic() {
  // /WMIC has wmic's shape: 14 digits of local time, the milliseconds and
  // 000, and the offset in minutes, three digits. Where wmic is present
  // (Windows before 11 24H2, Wine), both are read, one after the other, with
  // the clock read around each: both are of the same zone, and each of a
  // second within its own readings, so that a second that ends between the
  // two does not count as a difference. Wine's wmic writes the offset in two
  // digits where they suffice (+00, +60): the case holds in any zone.
  Folder folder;
  if (!new_folder(&folder)) return;
  wchar_t wmic[kMaxPath];
  const DWORD found = SearchPathW(/*lpPath=*/nullptr, L"wmic.exe",
                                  /*lpExtension=*/nullptr, kMaxPath, wmic,
                                  /*lpFilePart=*/nullptr);
  const bool has_wmic = found > 0 && found < kMaxPath;
  const Clock first = read_clock();
  CheckedValue theirs{};
  if (has_wmic) {
    wchar_t command_line[] = L"wmic os get LocalDateTime";
    const ProcessResult run =
        run_process(folder, {.application = wmic,
                             .command_line = command_line,
                             .creation_flags = DETACHED_PROCESS,
                             .out_name = L"wmic.txt",
                             .err_name = L"wmic-errors.txt"});
    if (!run.ran) return;
    expect_status("wmic", 0, run.status);
    const Buffer value = wmic_value(read_bytes(folder, L"wmic.txt"));
    const Clock between = read_clock();
    theirs = expect_value("wmic's LocalDateTime", value.view(), "YMDhns.zdddV",
                          first, between);
  } else {
    say("wmic is not present: /WMIC is checked by its shape and the clock "
        "alone\n");
  }
  const Clock before = read_clock();
  const ProcessResult run = spawn(folder, nullptr, L"/PRINT /WMIC");
  const Clock after = read_clock();
  if (!run.ran) return;
  expect_status("the run", 0, run.status);
  expect_file("the standard error", text(""),
              read_bytes(folder, L"stderr.txt"));
  expect_true("no TMPSET.BAT", !exists(folder, L"TMPSET.BAT"));
  const Bytes out = read_bytes(folder, L"stdout.txt");
  const bool line = out.exists && out.size >= 2 &&
                    equal(Text{out.data + out.size - 2, 2}, text("\r\n"));
  if (!line) {
    const Text actual = out.view();
    fail("the standard output is not one line", nullptr, &actual);
    return;
  }
  const CheckedValue ours =
      expect_value("/PRINT /WMIC", Text{out.data, out.size - 2}, "YMDhns.z000W",
                   before, after);
  if (theirs.read && ours.read) {
    expect_true("the offset, as wmic gives it",
                theirs.value.offset == ours.value.offset);
    expect_true("not a second before wmic's",
                second_of(ours.value.time) >= second_of(theirs.value.time));
  }
}

// --- Code pages ---

// A name of letters of a code page, and its bytes there.
struct CodePageName {
  UINT code_page;
  const wchar_t* name;
  Text bytes;
};

// Each a case of its own, as Wine cannot show some.
constexpr CodePageName kCodePageNames[] = {
    {437, L"caf\u00e9\u03a3", text("caf\x82\xe4")},
    {1252, L"caf\u00e9\u0160", text("caf\xe9\x8a")},
    {932, L"\u3042\u3044", text("\x82\xa0\x82\xa2")},
    {65001, L"caf\u00e9\u03a3\u3042", text("caf\xc3\xa9\xce\xa3\xe3\x81\x82")},
};

// The batch switches the console's code page; the name comes from the
// environment, which cmd keeps in UTF-16, so the batch itself is ASCII. The
// program writes the name in the console's code page, and the CALL reads it
// back in the same one.
void name_in_the_console_code_page_sets_that_variable(const CodePageName& row) {
  if (row.code_page == 1252 && GetACP() != 1252) {
    skip("the ANSI code page is not 1252");
    return;
  }
  Buffer batch{};
  batch.line("@echo off").put("chcp ").put(decimal(row.code_page).text);
  batch.line(" >nul").line("if errorlevel 1 exit /b");
  run_captured(&batch, text("%QVT_NAME%"));
  batch.line("call TMPSET.BAT");
  batch.line(">variable.txt call echo [%%%QVT_NAME%%%]");
  SetEnvironmentVariableW(L"QVT_NAME", row.name);
  const Clock before = read_clock();
  const BatchRun run = run_batch(batch.view());
  const Clock after = read_clock();
  SetEnvironmentVariableW(L"QVT_NAME", nullptr);
  if (!run.ran) return;
  if (!run.read(L"status.txt").exists) {
    fail("chcp failed", nullptr, nullptr);
    return;
  }
  expect_captured(run, text("0\r\n"), text(""), text(""));
  const FoundStamp stamp = expect_stamp_line(
      "TMPSET.BAT", row.bytes, run.read(L"TMPSET.BAT"), before, after);
  if (!stamp.found) return;
  Buffer variable{};
  variable.put("[").put(stamp.view()).put("]\r\n");
  const Bytes value = run.read(L"variable.txt");
  if (setup.wine && row.code_page != GetOEMCP() &&
      !(value.exists && equal(variable.view(), value.view()))) {
    skip(
        "Wine's cmd reads a CALLed batch file in the OEM code page, "
        "Windows's in the console's");
    return;
  }
  expect_file("the variable after the CALL", variable.view(), value);
}

// --- A UTF-16 command line ---

void wide_name_is_written_in_the_code_page_or_refused() {
  // Names passed in UTF-16 through CreateProcessW, with no console: the batch
  // file would be read in the OEM code page.
  if (GetOEMCP() != 437) {
    skip("the expected bytes are those of the OEM code page 437");
    return;
  }
  struct Row {
    const char* what;
    const wchar_t* name;
    DWORD status;
    Text error;
    Text written;  // the name in TMPSET.BAT, where the run writes it
  };
#define QVT_MISSING " in variable name is not in code page 437\r\n"
  const Row rows[] = {
      {"e acute", L"caf\u00e9", 0, text(""), text("caf\x82")},
      {"capital sigma", L"X\u03a3", 0, text(""), text("X\xe4")},
      {"euro sign", L"X\u20ac", 1,
       text("Quorvanta: character U+20AC" QVT_MISSING), text("")},
      // Fullwidth percent sign and quotation mark, which a best-fit
      // conversion would turn into % and ".
      {"fullwidth percent sign", L"X\uff05PATH\uff05", 1,
       text("Quorvanta: character U+FF05" QVT_MISSING), text("")},
      {"fullwidth quotation mark", L"X\uff02Y", 1,
       text("Quorvanta: character U+FF02" QVT_MISSING), text("")},
      {"a character beyond 16 bits", L"\U0001F600", 1,
       text("Quorvanta: character U+1F600" QVT_MISSING), text("")},
  };
#undef QVT_MISSING
  for (const Row& row : rows) {
    Trace trace(row.what);
    Folder folder;
    if (!new_folder(&folder)) continue;
    wchar_t argument[64] = L"\"";
    append(argument, 64, row.name);
    append(argument, 64, L"\"");
    const Clock before = read_clock();
    const ProcessResult run = spawn(folder, nullptr, argument);
    const Clock after = read_clock();
    if (!run.ran) continue;
    expect_status("the run", row.status, run.status);
    expect_file("the standard output", text(""),
                read_bytes(folder, L"stdout.txt"));
    expect_file("the standard error", row.error,
                read_bytes(folder, L"stderr.txt"));
    const Bytes file = read_bytes(folder, L"TMPSET.BAT");
    if (row.status == 0) {
      expect_stamp_line("TMPSET.BAT", row.written, file, before, after);
    } else {
      expect_true("no TMPSET.BAT", !file.exists);
    }
  }
}

}  // namespace

const Case kCases[] = {
    {"Options", "PrintTheirTextAndWriteNoFile", options_print_their_text},
    {"Run", "SetsTheVariableToTheLocalStamp",
     run_sets_the_variable_to_the_local_stamp},
    {"Run", "NameIsTheFirstArgumentAsWritten",
     name_is_the_first_argument_as_written},
    {"RefusedName", "ChangesNothing", refused_name_changes_nothing},
    {"RefusedName", "CommandProcessorRunsWhatItWouldDo",
     command_processor_runs_what_a_refused_name_would_do},
    {"FailureReport", "NamesTheFailedOpen", failed_open_is_reported},
    {"FailureReport", "FolderIsReportedWithoutTheWait",
     [] { refused_create_is_reported_without_the_wait(false); }},
    {"FailureReport", "ReadOnlyFileIsReportedWithoutTheWait",
     [] { refused_create_is_reported_without_the_wait(true); }},
    {"FailureReport", "NamesTheExeInTheBatchCodePage",
     report_names_the_exe_in_the_batch_code_page},
    {"HeldFile", "ForAMomentIsWaitedFor", file_held_for_a_moment_is_waited_for},
    {"HeldFile", "OtherProgramDoesNotEndTheHold",
     other_program_does_not_end_the_hold},
    {"Value", "OptionsSetTheVariablesTheyShape",
     options_set_the_variables_they_shape},
    {"Value", "PrintSetsAVariableByForFAndLeavesNoFile",
     print_sets_a_variable_by_for_f_and_leaves_no_file},
    {"Value", "WmicShapeAgreesWithWmic", wmic_shape_agrees_with_wmic},
    {"CodePage", "Oem437NameSetsThatVariable",
     [] {
       name_in_the_console_code_page_sets_that_variable(kCodePageNames[0]);
     }},
    {"CodePage", "Windows1252NameSetsThatVariable",
     [] {
       name_in_the_console_code_page_sets_that_variable(kCodePageNames[1]);
     }},
    {"CodePage", "ShiftJis932NameSetsThatVariable",
     [] {
       name_in_the_console_code_page_sets_that_variable(kCodePageNames[2]);
     }},
    {"CodePage", "Utf8NameSetsThatVariable",
     [] {
       name_in_the_console_code_page_sets_that_variable(kCodePageNames[3]);
     }},
    {"WideCommandLine", "NameIsWrittenInTheCodePageOrRefused",
     wide_name_is_written_in_the_code_page_or_refused},
    {"Moment", "GivenMomentGivesItsValues", given_moment_gives_its_values},
    {"Moment", "TokensAndQuotedTextShowTheMoment",
     tokens_and_quoted_text_show_the_moment},
    {"Moment", "AddMovesTheMoment", add_moves_the_moment},
    {"Moment", "EpochAndAgeOfTheClockAndOfAFile",
     epoch_and_age_of_the_clock_and_of_a_file},
    {"Moment", "PartsOfAGivenMoment", parts_of_a_given_moment},
    {"Moment", "UtcPartsOfTheClock", utc_parts_of_the_clock},
    {"File", "GivesItsWriteTime", file_gives_its_write_time},
    {"File", "IsReadThroughCmd", file_is_read_through_cmd},
    {"File", "UnreadableIsRefused", unreadable_file_is_refused},
    {"Refused", "MomentOptionsChangeNothing", refused_moment_changes_nothing},
    {"Refused", "OptionAfterTheName", option_after_the_name_is_refused},
};
const size_t kCaseCount = sizeof kCases / sizeof kCases[0];

}  // namespace e2e

// End-to-end cases of quorvanta.exe on Windows: batch files run by the
// command processor, and runs started with a UTF-16 command line, compared
// byte for byte. Where Wine differs from Windows, a case checks what Windows
// does and says so; where Wine cannot show a case, the case is skipped under
// Wine with the reason.
#include "batch_run.h"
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
      {"/?", text("/?"), text("1\r\n"), text(kUsage)},
      {"/? after blanks", text("\"  /?\""), text("1\r\n"), text(kUsage)},
      {"/? and more", text("/? X"), text("1\r\n"), text(kUsage)},
      {"--help", text("--help"), text("1\r\n"), text(kUsage)},
      {"--help after blanks, and more", text("\"  --help\" X"), text("1\r\n"),
       text(kUsage)},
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
  static wchar_t copy[kMaxPath];
  copy[0] = L'x';
  copy[1] = L'\0';
  Buffer module{};
  module.put("x").put(setup.exe_name);
  if (setup.exe_name[0] == '\0' || !append(copy, kMaxPath, setup.exe_file)) {
    fail("the program's name is not in the OEM code page", nullptr, nullptr);
    return;
  }
  Buffer batch{};
  batch.line("@echo off").put("\"").put(module.view()).put("\" X");
  batch.line(" >stdout.txt 2>stderr.txt").line(">status.txt echo %ERRORLEVEL%");
  const BatchRun run =
      run_batch(batch.view(), {.prepare =
                                   [](const Folder& folder, const void*) {
                                     copy_exe(folder, copy);
                                     write_old_file(folder, nullptr);
                                   },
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
};
const size_t kCaseCount = sizeof kCases / sizeof kCases[0];

}  // namespace e2e

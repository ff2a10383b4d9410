// End-to-end cases of quorvanta.exe on Windows: batch files run by the
// command processor that %ComSpec% names, and runs started with a UTF-16
// command line, compared byte for byte. Where Wine differs from Windows, a
// case checks what Windows does and says so; where Wine cannot show a case,
// the case is skipped under Wine with the reason.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include "e2e.h"

#include <windows.h>

namespace e2e {
namespace {

// The longest path a case builds, in UTF-16 code units.
constexpr size_t kMaxPath = 1024;

// How long a run may take before the case gives up on it: runs under
// emulation take seconds.
constexpr DWORD kRunLimitMilliseconds = 120000;

// How long the case holds TMPSET.BAT once the batch has let it go, just
// before the program starts: longer than the program takes to reach its
// first try under emulation, well within the program's wait.
constexpr DWORD kHeldForAMoment = 700;

// A refused create ends at least this much sooner than a run that gives up
// on a held file, whose wait is about two seconds.
constexpr ULONGLONG kWaitShownMilliseconds = 1000;

// What cmd sets when it could not start the program at all, which Wine's
// cmd does now and then under emulation: the run is tried again.
constexpr char kNotStarted[] = "9009\r\n";
constexpr int kAttempts = 3;

constexpr char kUsage[] =
    "Usage: Quorvanta EnvVar\r\n"
    "Quorvanta creates TMPSET.BAT, which has to be CALLed next in batch "
    "file\r\n"
    "EnvVar is set to date/time in form yymmdd-hhnnss\r\n";
// The build passes the project's version.
constexpr char kVersion[] = "quorvanta " QUORVANTA_VERSION "\r\n";

constexpr char kOldFile[] = "SET OLD=1\r\n";

// What the whole run shares: where the program and the cases' folders are.
struct Setup {
  wchar_t exe[kMaxPath];    // quorvanta.exe's full path
  char exe_name[kMaxPath];  // its file name in the OEM code page
  wchar_t work[kMaxPath];   // the cases' folders are made in here
  wchar_t command_processor[kMaxPath];
  bool wine;
  unsigned runs;
};
Setup setup;

// Returns the length of the NUL-terminated text.
template <typename Unit>
size_t length_of(const Unit* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Appends the NUL-terminated from to the text in to[0, capacity); returns
// false, leaving to NUL-terminated, where it does not fit.
bool append(wchar_t* to, size_t capacity, const wchar_t* from) {
  size_t at = length_of(to);
  while (*from != L'\0') {
    if (at + 1 >= capacity) {
      to[at] = L'\0';
      return false;
    }
    to[at++] = *from++;
  }
  to[at] = L'\0';
  return true;
}

// Writes number in decimal, NUL-terminated, into digits; returns digits.
template <typename Unit>
Unit* decimal(unsigned long long number, Unit (&digits)[24]) {
  Unit reversed[24];
  size_t size = 0;
  do {
    reversed[size++] = static_cast<Unit>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  for (size_t i = 0; i < size; ++i) digits[i] = reversed[size - 1 - i];
  digits[size] = 0;
  return digits;
}

bool equal(Text a, Text b) {
  if (a.size != b.size) return false;
  for (size_t i = 0; i < a.size; ++i) {
    if (a.data[i] != b.data[i]) return false;
  }
  return true;
}

// Bytes being put together: a batch file or an expected result.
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

// The batch lines that run the program with arguments, its output in
// stdout.txt and stderr.txt and its status in status.txt.
void run_captured(Buffer* batch, Text arguments) {
  batch->put("\"%QVT_EXE%\" ").put(arguments);
  batch->line(" >stdout.txt 2>stderr.txt");
  batch->line(">status.txt echo %ERRORLEVEL%");
}

// A folder of one run, made fresh.
struct Folder {
  wchar_t path[kMaxPath];
};

// Stores in path the name in folder; returns false where it does not fit.
bool path_in(const Folder& folder, const wchar_t* name,
             wchar_t (&path)[kMaxPath]) {
  path[0] = L'\0';
  return append(path, kMaxPath, folder.path) && append(path, kMaxPath, L"\\") &&
         append(path, kMaxPath, name);
}

// Removes the folder at path and all it holds, read-only files included.
void remove_tree(const wchar_t* path) {
  wchar_t pattern[kMaxPath] = L"";
  if (!append(pattern, kMaxPath, path) || !append(pattern, kMaxPath, L"\\*")) {
    return;
  }
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const wchar_t* name = found.cFileName;
      if ((name[0] == L'.' && name[1] == L'\0') ||
          (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0')) {
        continue;
      }
      wchar_t child[kMaxPath] = L"";
      if (!append(child, kMaxPath, path) || !append(child, kMaxPath, L"\\") ||
          !append(child, kMaxPath, name)) {
        continue;
      }
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(child);
      } else {
        SetFileAttributesW(child, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path);
}

// Makes a new empty folder for one run; fails the case where it cannot.
bool new_folder(Folder* folder) {
  wchar_t digits[24];
  folder->path[0] = L'\0';
  if (!append(folder->path, kMaxPath, setup.work) ||
      !append(folder->path, kMaxPath, L"\\run-") ||
      !append(folder->path, kMaxPath, decimal(++setup.runs, digits))) {
    fail("the cases' folder's path is too long", nullptr, nullptr);
    return false;
  }
  remove_tree(folder->path);
  if (!CreateDirectoryW(folder->path, /*lpSecurityAttributes=*/nullptr)) {
    fail("cannot make a folder for the run", nullptr, nullptr);
    return false;
  }
  return true;
}

// Writes bytes into the file name in folder, replacing it.
void write_bytes(const Folder& folder, const wchar_t* name, Text bytes) {
  wchar_t path[kMaxPath];
  DWORD written = 0;
  const HANDLE file =
      path_in(folder, name, path)
          ? CreateFileW(path, GENERIC_WRITE, /*dwShareMode=*/0,
                        /*lpSecurityAttributes=*/nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr)
          : INVALID_HANDLE_VALUE;
  const bool written_whole =
      file != INVALID_HANDLE_VALUE &&
      WriteFile(file, bytes.data, static_cast<DWORD>(bytes.size), &written,
                /*lpOverlapped=*/nullptr) &&
      written == bytes.size;
  if (file == INVALID_HANDLE_VALUE || !CloseHandle(file) || !written_whole) {
    fail("cannot write a file of the case", nullptr, nullptr);
  }
}

// Reads the file name in folder into *bytes; exists is false where there is
// no file of that name to read (none, or a folder).
void read_bytes(const Folder& folder, const wchar_t* name, Bytes* bytes) {
  bytes->exists = false;
  bytes->size = 0;
  wchar_t path[kMaxPath];
  if (!path_in(folder, name, path)) return;
  const HANDLE file = CreateFileW(
      path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
      /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
      /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD got = 0;
  if (ReadFile(file, bytes->data, static_cast<DWORD>(kMaxBytes), &got,
               /*lpOverlapped=*/nullptr)) {
    bytes->exists = true;
    bytes->size = got;
  }
  CloseHandle(file);
}

DWORD attributes_of(const Folder& folder, const wchar_t* name) {
  wchar_t path[kMaxPath];
  return path_in(folder, name, path) ? GetFileAttributesW(path)
                                     : INVALID_FILE_ATTRIBUTES;
}

bool is_folder(const Folder& folder, const wchar_t* name) {
  const DWORD attributes = attributes_of(folder, name);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool exists(const Folder& folder, const wchar_t* name) {
  return attributes_of(folder, name) != INVALID_FILE_ATTRIBUTES;
}

// Copies quorvanta.exe into folder as name.
void copy_exe(const Folder& folder, const wchar_t* name) {
  wchar_t path[kMaxPath];
  if (!path_in(folder, name, path) ||
      !CopyFileW(setup.exe, path, /*bFailIfExists=*/TRUE)) {
    fail("cannot copy the program", nullptr, nullptr);
  }
}

// An open file handle for a child's standard stream, inherited by it.
HANDLE open_for_child(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherited{};
  inherited.nLength = sizeof inherited;
  inherited.bInheritHandle = TRUE;
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherited, disposition, FILE_ATTRIBUTE_NORMAL,
                     /*hTemplateFile=*/nullptr);
}

// How TMPSET.BAT is held open, with no sharing, by this program during a
// run.
enum class Hold {
  kNone,
  // Let go kHeldForAMoment after the batch creates release.txt.
  kForAMoment,
  // Held until the run has ended.
  kThroughout,
};

// Opens TMPSET.BAT in folder with no sharing; null where it cannot.
HANDLE hold_batch_file(const Folder& folder) {
  wchar_t path[kMaxPath];
  const HANDLE held =
      path_in(folder, L"TMPSET.BAT", path)
          ? CreateFileW(path, GENERIC_READ, /*dwShareMode=*/0,
                        /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr)
          : INVALID_HANDLE_VALUE;
  if (held == INVALID_HANDLE_VALUE) {
    fail("cannot hold TMPSET.BAT open", nullptr, nullptr);
    return nullptr;
  }
  return held;
}

// Starts command_line (changed in place, as CreateProcessW may) in folder
// with no standard input and the standard output and error in out_name and
// err_name there; creation_flags as CreateProcessW's. Waits for it, closing
// held as hold says; returns its status, or stores false in *ran, having
// failed the case, where it did not run to its end. *milliseconds is how
// long it ran.
DWORD run_process(const Folder& folder, const wchar_t* application,
                  wchar_t* command_line, DWORD creation_flags,
                  const wchar_t* out_name, const wchar_t* err_name, HANDLE held,
                  Hold hold, bool* ran, ULONGLONG* milliseconds) {
  *ran = false;
  wchar_t out_path[kMaxPath], err_path[kMaxPath];
  if (!path_in(folder, out_name, out_path) ||
      !path_in(folder, err_name, err_path)) {
    fail("the run's paths are too long", nullptr, nullptr);
    return 0;
  }
  const HANDLE in = open_for_child(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = open_for_child(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = open_for_child(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const ULONGLONG start = GetTickCount64();
  const bool started =
      in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
      err != INVALID_HANDLE_VALUE &&
      CreateProcessW(application, command_line,
                     /*lpProcessAttributes=*/nullptr,
                     /*lpThreadAttributes=*/nullptr, /*bInheritHandles=*/TRUE,
                     creation_flags, /*lpEnvironment=*/nullptr, folder.path,
                     &startup, &process);
  const HANDLE handles[] = {in, out, err};
  for (const HANDLE handle : handles) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  if (!started) {
    fail("cannot start the run", nullptr, nullptr);
    if (held) CloseHandle(held);
    return 0;
  }
  DWORD waited = WAIT_TIMEOUT;
  while (waited == WAIT_TIMEOUT &&
         GetTickCount64() - start < kRunLimitMilliseconds) {
    if (held && hold == Hold::kForAMoment && exists(folder, L"release.txt")) {
      Sleep(kHeldForAMoment);
      CloseHandle(held);
      held = nullptr;
    }
    waited = WaitForSingleObject(process.hProcess, 10);
  }
  *milliseconds = GetTickCount64() - start;
  if (held) CloseHandle(held);
  DWORD status = 0;
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 255);
    fail("the run did not end within two minutes", nullptr, nullptr);
  } else if (!GetExitCodeProcess(process.hProcess, &status)) {
    fail("cannot read the run's status", nullptr, nullptr);
  } else {
    *ran = true;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

// A batch run: its folder, and what cmd wrote to its standard output.
struct BatchRun {
  bool ran;
  Folder folder;
  Bytes console;

  Bytes read(const wchar_t* name) const {
    Bytes bytes;
    read_bytes(folder, name, &bytes);
    return bytes;
  }
};

// Sets up a fresh folder for a run: writes what it should hold first.
using Prepare = void (*)(const Folder& folder, const void* row);

// Runs batch (its lines CR LF-ended) as case.bat in a fresh folder, from
// %ComSpec% /c, with a console of its own that no window shows, so that chcp
// works; prepare, where given, fills the folder first, and TMPSET.BAT is
// held as hold says. A run whose program cmd could not start is tried again.
void run_batch(BatchRun* run, Text batch, Prepare prepare = nullptr,
               const void* row = nullptr, Hold hold = Hold::kNone) {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    run->ran = false;
    if (!new_folder(&run->folder)) return;
    if (prepare) prepare(run->folder, row);
    write_bytes(run->folder, L"case.bat", batch);
    const HANDLE held =
        hold == Hold::kNone ? nullptr : hold_batch_file(run->folder);
    if (hold != Hold::kNone && !held) return;
    wchar_t command_line[kMaxPath] = L"cmd.exe /c case.bat";
    ULONGLONG milliseconds;
    run_process(run->folder, setup.command_processor, command_line,
                CREATE_NO_WINDOW, L"console.txt", L"console-errors.txt", held,
                hold, &run->ran, &milliseconds);
    if (!run->ran) return;
    read_bytes(run->folder, L"console.txt", &run->console);
    const Bytes status = run->read(L"status.txt");
    if (!status.exists || !equal(status.view(), text(kNotStarted))) return;
  }
  fail("cmd could not start the program (errorlevel 9009) in 3 attempts",
       nullptr, nullptr);
}

// The status, standard output and standard error of a batch run, one after
// the other, each ended by a line "--".
void expect_captured(const BatchRun& run, Text status, Text out, Text err,
                     const char* file = __builtin_FILE(),
                     int line = __builtin_LINE()) {
  Buffer expected{}, actual{};
  expected.put(status).line("--").put(out).line("--").put(err).line("--");
  const wchar_t* const names[] = {L"status.txt", L"stdout.txt", L"stderr.txt"};
  for (const wchar_t* name : names) {
    actual.put(run.read(name).view()).line("--");
  }
  expect_bytes("status, standard output and standard error", expected.view(),
               actual.view(), file, line);
}

// Runs quorvanta.exe's copy exe_name in folder, or quorvanta.exe where it is
// null, directly with the UTF-16 command line `"EXE" arguments` and no
// console, its output in stdout.txt and stderr.txt; returns its status and
// stores how long the run took in *milliseconds.
DWORD spawn(const Folder& folder, const wchar_t* exe_name,
            const wchar_t* arguments, bool* ran, ULONGLONG* milliseconds) {
  wchar_t application[kMaxPath];
  if (exe_name == nullptr) {
    application[0] = L'\0';
    append(application, kMaxPath, setup.exe);
  } else if (!path_in(folder, exe_name, application)) {
    fail("the copy's path is too long", nullptr, nullptr);
    *ran = false;
    return 0;
  }
  wchar_t command_line[kMaxPath] = L"\"";
  if (!append(command_line, kMaxPath, application) ||
      !append(command_line, kMaxPath, L"\" ") ||
      !append(command_line, kMaxPath, arguments)) {
    fail("the command line is too long", nullptr, nullptr);
    *ran = false;
    return 0;
  }
  // With no console, the program writes in the OEM code page.
  return run_process(folder, application, command_line, DETACHED_PROCESS,
                     L"stdout.txt", L"stderr.txt", /*held=*/nullptr,
                     Hold::kNone, ran, milliseconds);
}

// The stamp yymmdd-hhnnss of the time.
void format_stamp(const SYSTEMTIME& time, char (&stamp)[13]) {
  const unsigned fields[] = {time.wYear % 100u, time.wMonth,  time.wDay,
                             time.wHour,        time.wMinute, time.wSecond};
  size_t at = 0;
  for (size_t i = 0; i < 6; ++i) {
    if (i == 3) stamp[at++] = '-';
    stamp[at++] = static_cast<char>('0' + fields[i] / 10);
    stamp[at++] = static_cast<char>('0' + fields[i] % 10);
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
  bool fits = file.exists && file.size == form.size;
  for (size_t i = 0; fits && i < stamp_at; ++i) {
    fits = file.data[i] == form.data[i];
  }
  fits = fits && file.data[file.size - 2] == '\r' &&
         file.data[file.size - 1] == '\n' && stamp_between(stamp, first, last);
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

bool is_same(const Buffer& expected, const Bytes& file) {
  return file.exists && equal(expected.view(), file.view());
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
    static BatchRun run;
    run_batch(&run, batch.view());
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
  static BatchRun run;
  const Clock before = read_clock();
  run_batch(&run, batch.view(), [](const Folder& folder, const void*) {
    write_bytes(folder, L"TMPSET.BAT", text(kLonger));
  });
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
    static BatchRun run;
    const Clock before = read_clock();
    run_batch(&run, batch.view());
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
    static BatchRun run;
    run_batch(&run, batch.view(), write_old_file);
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
  // another variable.
  struct Row {
    const char* what;
    Text line;
    Text console;
  };
  const Row rows[] = {
      {"&", text("SET X&echo INJECTED=240315-093005\r\n"),
       text("INJECTED=240315-093005\r\n[kept]\r\n")},
      {"/A", text("SET /A MYV=7,X=240315-093005\r\n"), text("[7]\r\n")},
  };
  for (const Row& row : rows) {
    Trace trace(row.what);
    Buffer batch{};
    batch.line("@echo off").line("set MYV=kept");
    batch.line("call TMPSET.BAT 2>nul").line("echo [%MYV%]");
    static BatchRun run;
    run_batch(
        &run, batch.view(),
        [](const Folder& folder, const void* row) {
          write_bytes(folder, L"TMPSET.BAT",
                      static_cast<const Row*>(row)->line);
        },
        &row);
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
    // Whether a run may instead replace the file with its whole line: a
    // hidden one, which Windows refuses to replace with CREATE_ALWAYS and
    // Wine does not. Either way, never a half-written file.
    bool may_succeed;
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
    static BatchRun run;
    const Clock before = read_clock();
    run_batch(&run, batch.view(), row.prepare, nullptr, row.hold);
    const Clock after = read_clock();
    if (!run.ran) continue;
    const Bytes status = run.read(L"status.txt");
    if (row.may_succeed && status.size > 0 && status.data[0] == '0') {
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
// where a held file is waited for, about two seconds, before it is given up
// on. Compared within the case, so that it holds under emulation too, where
// every run is slow.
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
  const HANDLE held = hold_batch_file(held_folder);
  if (!held) return;
  bool ran = false;
  ULONGLONG held_milliseconds = 0;
  const DWORD held_status =
      spawn(held_folder, nullptr, L"X", &ran, &held_milliseconds);
  CloseHandle(held);
  if (!ran) return;
  expect_true("the run that gives up on the held file fails", held_status == 1);

  if (read_only) {
    write_old_file_with(folder, FILE_ATTRIBUTE_READONLY);
  } else {
    make_folder_named_batch_file(folder, nullptr);
  }
  ULONGLONG milliseconds = 0;
  const DWORD status = spawn(folder, nullptr, L"X", &ran, &milliseconds);
  if (!ran) return;
  expect_true("the refused run fails", status == 1);
  Bytes out, err;
  read_bytes(folder, L"stdout.txt", &out);
  read_bytes(folder, L"stderr.txt", &err);
  expect_file("the standard output", text(""), out);
  char location[9];
  expect_report(err.view(), Text{setup.exe_name, length_of(setup.exe_name)},
                "File access denied.", location);
  if (read_only) {
    Bytes file;
    read_bytes(folder, L"TMPSET.BAT", &file);
    expect_file("TMPSET.BAT as it was", text(kOldFile), file);
  } else {
    expect_true("the folder TMPSET.BAT is left",
                is_folder(folder, L"TMPSET.BAT"));
  }
  if (milliseconds + kWaitShownMilliseconds > held_milliseconds) {
    char refused_digits[24], held_digits[24];
    Buffer message{};
    message.put("the refused create took ")
        .put(decimal(milliseconds, refused_digits))
        .put(" ms, the run that gave up on a held file ")
        .put(decimal(held_milliseconds, held_digits))
        .put(" ms: less than a second between them");
    fail(message.c_str(), nullptr, nullptr);
  }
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
  bool ran = false;
  ULONGLONG milliseconds;
  const DWORD status =
      spawn(folder, L"x\u03a3\uff38.exe", L"X", &ran, &milliseconds);
  if (!ran) return;
  expect_true("the run fails", status == 1);
  Bytes out, err;
  read_bytes(folder, L"stdout.txt", &out);
  read_bytes(folder, L"stderr.txt", &err);
  expect_file("the standard output", text(""), out);
  char location[9];
  expect_report(err.view(), text("x\xe4?.exe"), "File access denied.",
                location);
}

// --- A held file ---

void file_held_for_a_moment_is_waited_for() {
  // A virus scanner, the search indexer or another run opens the file for a
  // moment: the run waits and writes its whole line. (Held for good, it is
  // reported as a sharing violation: failed_open_is_reported.)
  Buffer batch{};
  batch.line("@echo off").line("type nul >release.txt");
  run_captured(&batch, text("X"));
  static BatchRun run;
  const Clock before = read_clock();
  run_batch(&run, batch.view(), write_old_file, nullptr, Hold::kForAMoment);
  const Clock after = read_clock();
  if (!run.ran) return;
  expect_captured(run, text("0\r\n"), text(""), text(""));
  expect_stamp_line("TMPSET.BAT", text("X"), run.read(L"TMPSET.BAT"), before,
                    after);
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
  char digits[24];
  Buffer batch{};
  batch.line("@echo off").put("chcp ").put(decimal(row.code_page, digits));
  batch.line(" >nul").line("if errorlevel 1 exit /b");
  run_captured(&batch, text("%QVT_NAME%"));
  batch.line("call TMPSET.BAT");
  batch.line(">variable.txt call echo [%%%QVT_NAME%%%]");
  static BatchRun run;
  SetEnvironmentVariableW(L"QVT_NAME", row.name);
  const Clock before = read_clock();
  run_batch(&run, batch.view());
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
  if (setup.wine && row.code_page != GetOEMCP() && !is_same(variable, value)) {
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
    bool ran = false;
    ULONGLONG milliseconds;
    const Clock before = read_clock();
    const DWORD status = spawn(folder, nullptr, argument, &ran, &milliseconds);
    const Clock after = read_clock();
    if (!ran) continue;
    Bytes out, err, file;
    read_bytes(folder, L"stdout.txt", &out);
    read_bytes(folder, L"stderr.txt", &err);
    read_bytes(folder, L"TMPSET.BAT", &file);
    expect_true(row.status == 0 ? "the status is 0" : "the status is 1",
                status == row.status);
    expect_file("the standard output", text(""), out);
    expect_file("the standard error", row.error, err);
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

bool set_up(const wchar_t* const* arguments, int count) {
  const auto say = [](const char* text) {
    DWORD written;
    (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), text,
                    static_cast<DWORD>(length_of(text)), &written,
                    /*lpOverlapped=*/nullptr);
  };
  if (count != 1) {
    say("usage: windows_e2e_test PATH\\TO\\quorvanta.exe [test options]\n");
    return false;
  }
  wchar_t* base = nullptr;
  const DWORD length =
      GetFullPathNameW(arguments[0], kMaxPath, setup.exe, &base);
  if (length == 0 || length >= kMaxPath || base == nullptr ||
      GetFileAttributesW(setup.exe) == INVALID_FILE_ATTRIBUTES) {
    say("windows_e2e_test: no program at the path given\n");
    return false;
  }
  // The report names the program in the OEM code page, where there is no
  // console; a name that code page lacks leaves exe_name empty.
  BOOL lossy = FALSE;
  const int size = WideCharToMultiByte(
      CP_OEMCP, /*dwFlags=*/0, base, /*cchWideChar=*/-1, setup.exe_name,
      static_cast<int>(kMaxPath), /*lpDefaultChar=*/nullptr, &lossy);
  if (size <= 0 || lossy) setup.exe_name[0] = '\0';

  // The cases' folders go beside this program, in a folder of its own.
  wchar_t self[kMaxPath];
  const DWORD self_length =
      GetModuleFileNameW(/*hModule=*/nullptr, self, kMaxPath);
  if (self_length == 0 || self_length >= kMaxPath) {
    say("windows_e2e_test: cannot read its own path\n");
    return false;
  }
  size_t end = self_length;
  while (end > 0 && self[end - 1] != L'\\' && self[end - 1] != L'/') --end;
  self[end] = L'\0';
  wchar_t digits[24];
  setup.work[0] = L'\0';
  if (!append(setup.work, kMaxPath, self) ||
      !append(setup.work, kMaxPath, L"windows_e2e_test-") ||
      !append(setup.work, kMaxPath, decimal(GetCurrentProcessId(), digits))) {
    say("windows_e2e_test: its folder's path is too long\n");
    return false;
  }
  remove_tree(setup.work);
  if (!CreateDirectoryW(setup.work, /*lpSecurityAttributes=*/nullptr)) {
    say("windows_e2e_test: cannot make its folder beside it\n");
    return false;
  }

  const DWORD comspec_length =
      GetEnvironmentVariableW(L"ComSpec", setup.command_processor, kMaxPath);
  if (comspec_length == 0 || comspec_length >= kMaxPath) {
    say("windows_e2e_test: %ComSpec% names no command processor\n");
    return false;
  }
  // The batch files name the program through the environment, which cmd
  // keeps in UTF-16: its path may hold any character.
  SetEnvironmentVariableW(L"QVT_EXE", setup.exe);
  SetEnvironmentVariableW(L"QVT_NAME", nullptr);

  // Wine says what it is through a function of its own in ntdll.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  setup.wine =
      ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  say(setup.wine ? "windows_e2e_test: running under Wine\n"
                 : "windows_e2e_test: running on Windows\n");
  return true;
}

void tear_down() { remove_tree(setup.work); }

}  // namespace e2e

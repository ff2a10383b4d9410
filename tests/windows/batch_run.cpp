// The runs of the Windows end-to-end cases, and the set-up they share.
#include "batch_run.h"

#include "e2e_rules.h"

namespace e2e {

Setup setup;

namespace {

// What cmd sets when it could not start the program at all, which Wine's
// cmd does now and then under emulation: there the run is tried again.
constexpr char kNotStarted[] = "9009\r\n";
constexpr int kAttempts = 3;

// Appends text, UTF-16, to line in UTF-8.
void put_wide(Buffer* line, const wchar_t* text) {
  char bytes[3 * kMaxPath];
  const int size = WideCharToMultiByte(
      CP_UTF8, /*dwFlags=*/0, text, /*cchWideChar=*/-1, bytes,
      static_cast<int>(sizeof bytes), /*lpDefaultChar=*/nullptr,
      /*lpUsedDefaultChar=*/nullptr);
  // The size counts the NUL.
  if (size > 1) line->put(Text{bytes, static_cast<size_t>(size - 1)});
}

// Appends "time zone NAME, bias B minutes (UTC+hh:mm)", B as Windows counts
// it: UTC is local time plus B.
void put_time_zone(Buffer* line) {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  const DWORD now = GetDynamicTimeZoneInformation(&zone);
  long bias = zone.Bias;
  if (now == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  if (now == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  line->put("time zone ");
  put_wide(line, zone.TimeZoneKeyName[0] != L'\0' ? zone.TimeZoneKeyName
                                                  : zone.StandardName);
  if (now == TIME_ZONE_ID_DAYLIGHT) line->put(" (daylight time)");
  const unsigned long minutes =
      static_cast<unsigned long>(bias < 0 ? -bias : bias);
  line->put(", bias ").put(bias < 0 ? "-" : "").put(decimal(minutes).text);
  line->put(" minutes (UTC").put(bias > 0 ? "-" : "+");
  line->put(decimal(minutes / 60, 2).text).put(":");
  line->put(decimal(minutes % 60, 2).text).put(")");
}

// The version Wine gives, through a function of its own in ntdll; null on
// Windows.
const char* wine_version() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  using WineGetVersion = const char*(CDECL*)();
  const FARPROC function = GetProcAddress(ntdll, "wine_get_version");
  return function == nullptr ? nullptr
                             : reinterpret_cast<WineGetVersion>(
                                   reinterpret_cast<void*>(function))();
}

// Stores in setup.command_processor the cmd that runs a user's batch files:
// %ComSpec%, but for this program in 32 bits on 64-bit Windows (WOW64) the
// 64-bit one, which only Sysnative names from here, System32 being
// redirected to the 32-bit system folder. Returns false where there is
// none.
bool find_command_processor() {
  wchar_t native[kMaxPath];
  const DWORD root_length =
      GetEnvironmentVariableW(L"SystemRoot", native, kMaxPath);
  if (root_length > 0 && root_length < kMaxPath &&
      append(native, kMaxPath, L"\\Sysnative\\cmd.exe") &&
      GetFileAttributesW(native) != INVALID_FILE_ATTRIBUTES) {
    setup.command_processor[0] = L'\0';
    return append(setup.command_processor, kMaxPath, native);
  }
  const DWORD length =
      GetEnvironmentVariableW(L"ComSpec", setup.command_processor, kMaxPath);
  return length > 0 && length < kMaxPath;
}

}  // namespace

bool new_folder(Folder* folder) {
  folder->path[0] = L'\0';
  if (!append(folder->path, kMaxPath, setup.work) ||
      !append(folder->path, kMaxPath, L"\\run-") ||
      !append(folder->path, kMaxPath, decimal<wchar_t>(++setup.runs).text)) {
    fail("the cases' folder's path is too long", nullptr, nullptr);
    return false;
  }
  if (!make_empty_folder(folder->path)) {
    fail("cannot make a folder for the run", nullptr, nullptr);
    return false;
  }
  return true;
}

void copy_exe(const Folder& folder, const wchar_t* name) {
  wchar_t path[kMaxPath];
  if (!path_in(folder, name, path) ||
      !CopyFileW(setup.exe, path, /*bFailIfExists=*/TRUE)) {
    fail("cannot copy the program", nullptr, nullptr);
  }
}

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

void run_captured(Buffer* batch, Text arguments) {
  batch->put("\"%QVT_EXE%\" ").put(arguments);
  batch->line(" >stdout.txt 2>stderr.txt");
  batch->line(">status.txt echo %ERRORLEVEL%");
}

BatchRun run_batch(Text batch, const BatchOptions& options) {
  BatchRun run{};
  for (int attempt = 1;; ++attempt) {
    run.ran = false;
    if (!new_folder(&run.folder)) return run;
    if (options.prepare) options.prepare(run.folder, options.row);
    write_bytes(run.folder, L"case.bat", batch);
    const HANDLE held =
        options.hold == Hold::kNone ? nullptr : hold_batch_file(run.folder);
    if (options.hold != Hold::kNone && !held) return run;
    // No AutoRun command from the registry runs first (/d), and command
    // extensions are on and delayed expansion off, as by default, whatever
    // the registry says.
    wchar_t command_line[] = L"cmd.exe /d /e:on /v:off /c case.bat";
    const ProcessResult result = run_process(
        run.folder, {.application = setup.command_processor,
                     .command_line = command_line,
                     .creation_flags = CREATE_NO_WINDOW,
                     .out_name = L"console.txt",
                     .err_name = L"console-errors.txt",
                     .held = held,
                     .hold = options.hold,
                     .program = setup.exe_file,
                     .hold_milliseconds = options.hold_milliseconds});
    run.ran = result.ran;
    run.held_when_the_program_ran = result.held_when_the_program_ran;
    run.ran_on_milliseconds = result.ran_on_milliseconds;
    if (!run.ran) return run;
    run.console = run.read(L"console.txt");
    if (!setup.wine ||
        !equal(run.read(L"status.txt").view(), text(kNotStarted))) {
      return run;
    }
    if (attempt == kAttempts) {
      fail(
          "Wine's cmd could not start the program (errorlevel 9009) in 3 "
          "attempts",
          nullptr, nullptr);
      return run;
    }
  }
}

void expect_captured(const BatchRun& run, Text status, Text out, Text err,
                     const char* file, int line) {
  Buffer expected{}, actual{};
  expected.put(status).line("--").put(out).line("--").put(err).line("--");
  const wchar_t* const names[] = {L"status.txt", L"stdout.txt", L"stderr.txt"};
  for (const wchar_t* name : names) {
    actual.put(run.read(name).view()).line("--");
  }
  expect_bytes("status, standard output and standard error", expected.view(),
               actual.view(), file, line);
}

ProcessResult spawn(const Folder& folder, const wchar_t* exe_name,
                    const wchar_t* arguments) {
  wchar_t application[kMaxPath] = L"";
  wchar_t command_line[kMaxPath] = L"\"";
  const bool fits =
      (exe_name == nullptr ? append(application, kMaxPath, setup.exe)
                           : path_in(folder, exe_name, application)) &&
      append(command_line, kMaxPath, application) &&
      append(command_line, kMaxPath, L"\" ") &&
      append(command_line, kMaxPath, arguments);
  if (!fits) {
    fail("the command line is too long", nullptr, nullptr);
    return ProcessResult{};
  }
  // With no console, the program writes in the OEM code page.
  return run_process(folder, {.application = application,
                              .command_line = command_line,
                              .creation_flags = DETACHED_PROCESS,
                              .out_name = L"stdout.txt",
                              .err_name = L"stderr.txt"});
}

bool set_up(const wchar_t* const* arguments, int count) {
  const char* const wine = wine_version();
  setup.wine = wine != nullptr;
  // A case Windows itself should show is never skipped there unless the
  // user allows it.
  wchar_t allowed[2];
  const bool skips_allowed =
      GetEnvironmentVariableW(L"QVT_ALLOW_SKIPS", allowed, 2) > 0;
  const bool skip_fails = skips_fail(setup.wine, skips_allowed);
  make_skips_fail(skip_fails);
  const bool found_command_processor = find_command_processor();

  // The first line names what the expected bytes and stamps depend on.
  Buffer first{};
  first.put("windows_e2e_test: ");
  if (setup.wine) {
    first.put("under Wine ").put(wine);
  } else {
    first.put(skip_fails
                  ? "on Windows (a skip fails: QVT_ALLOW_SKIPS is not set)"
                  : "on Windows (skips allowed: QVT_ALLOW_SKIPS is set)");
  }
  first.put("; ANSI code page ").put(decimal(GetACP()).text);
  first.put(", OEM code page ").put(decimal(GetOEMCP()).text).put("; ");
  put_time_zone(&first);
  if (found_command_processor) {
    first.put("; batch files run by ");
    put_wide(&first, setup.command_processor);
  }
  say(first.put("\n").c_str());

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
  setup.exe_file = base;
  // The report names the program in the OEM code page, where there is no
  // console; a name that code page lacks leaves exe_name empty.
  BOOL lossy = FALSE;
  const int size = WideCharToMultiByte(
      CP_OEMCP, /*dwFlags=*/0, base, /*cchWideChar=*/-1, setup.exe_name,
      static_cast<int>(kMaxPath), /*lpDefaultChar=*/nullptr, &lossy);
  if (size <= 0 || lossy) setup.exe_name[0] = '\0';
  if (!found_command_processor) {
    say("windows_e2e_test: %ComSpec% names no command processor\n");
    return false;
  }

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
  setup.work[0] = L'\0';
  if (!append(setup.work, kMaxPath, self) ||
      !append(setup.work, kMaxPath, L"windows_e2e_test-") ||
      !append(setup.work, kMaxPath,
              decimal<wchar_t>(GetCurrentProcessId()).text)) {
    say("windows_e2e_test: its folder's path is too long\n");
    return false;
  }
  if (!make_empty_folder(setup.work)) {
    say("windows_e2e_test: cannot make its folder beside it\n");
    return false;
  }

  // The batch files name the program through the environment, which cmd
  // keeps in UTF-16: its path may hold any character. With
  // NoDefaultCurrentDirectoryInExePath set, cmd would not find the copies
  // of the program that the cases start from the current folder.
  SetEnvironmentVariableW(L"QVT_EXE", setup.exe);
  SetEnvironmentVariableW(L"QVT_NAME", nullptr);
  SetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", nullptr);
  return true;
}

void tear_down() { remove_tree(setup.work); }

}  // namespace e2e

// The operating-system services on Windows. Text from the system is read in
// UTF-16 and converted into the code page in which the command processor
// reads it; the file name, which is ASCII, goes to the byte-string call.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include "platform_win32.h"

#include <string.h>
#include <windows.h>

#include "platform.h"

// The linker's mark of the first byte of the executable's image.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Windows's longest path, in UTF-16 code units.
constexpr DWORD kMaxPathSize = 32768;

// How long a run waits for another program that holds the batch file open
// (another run, a virus scanner, the search indexer): tried again after each
// pause, so that the wait has an end, about as long as the wait for another
// run's lock on POSIX systems.
constexpr DWORD kHeldPollMilliseconds = 10;
constexpr int kMaxHeldPolls = 200;

HANDLE to_handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle from_handle(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

IoResult last_error() { return static_cast<IoResult>(GetLastError()); }

// The code page in which the command processor reads the batch file: the
// console's, or the OEM code page where there is no console.
UINT batch_code_page() {
  const UINT console = GetConsoleOutputCP();
  return console != 0 ? console : GetOEMCP();
}

// An EncodeCharacter into the batch file's code page.
size_t encode_for_batch_file(const char16_t* character, size_t units,
                             char* out) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16");
  const auto* wide = reinterpret_cast<const wchar_t*>(character);
  const int wide_size = static_cast<int>(units);
  const UINT code_page = batch_code_page();
  const CodePageConversion conversion = code_page_conversion(code_page);
  DWORD flags = 0;
  if (conversion.no_best_fit) flags |= WC_NO_BEST_FIT_CHARS;
  if (conversion.reject_invalid) flags |= WC_ERR_INVALID_CHARS;
  BOOL used_default = FALSE;
  const int size = WideCharToMultiByte(
      code_page, flags, wide, wide_size, out,
      static_cast<int>(kMaxCharacterBytes), /*lpDefaultChar=*/nullptr,
      conversion.report_default ? &used_default : nullptr);
  if (size <= 0 || used_default) return 0;
  if (conversion.check_round_trip) {
    wchar_t back[kMaxCharacterBytes];
    const int back_size =
        MultiByteToWideChar(code_page, /*dwFlags=*/0, out, size, back,
                            static_cast<int>(kMaxCharacterBytes));
    if (back_size != wide_size ||
        memcmp(back, wide, units * sizeof(wchar_t)) != 0) {
      return 0;
    }
  }
  return static_cast<size_t>(size);
}

LocalDateTime fields_of(const SYSTEMTIME& time) {
  return LocalDateTime{
      time.wYear,   time.wMonth,  time.wDay,          time.wHour,
      time.wMinute, time.wSecond, time.wMilliseconds,
  };
}

}  // namespace

void start_process() {
  // Nothing to do: Windows has no signal for a pipe whose reader has gone,
  // the write just fails with an error code.
}

Arguments read_arguments(int argc, char** argv) {
  // The C run-time's argv follows other quoting rules, and the byte-string
  // command line is in the ANSI code page, with look-alikes for what it
  // lacks, where the batch file is read in the console's.
  (void)argc;
  (void)argv;
  const WideArguments wide =
      split_command_line(reinterpret_cast<const char16_t*>(GetCommandLineW()));
  Arguments args =
      arguments_from_wide(wide, encode_for_batch_file, is_batch_file_lead_byte);
  if (args.refusal.reason == RefusalReason::kNotInCodePage) {
    args.refusal.code_page = batch_code_page();
  }
  return args;
}

bool is_batch_file_lead_byte(unsigned char byte) {
  return IsDBCSLeadByteEx(batch_code_page(), byte) != FALSE;
}

ClockReading read_clock() {
  // One reading of the system time, converted with the zone's rule for that
  // moment: two readings, local and UTC, could fall on either side of a
  // second. The conversion fails only for years before 1601.
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  SYSTEMTIME local;
  if (!SystemTimeToTzSpecificLocalTime(/*lpTimeZoneInformation=*/nullptr, &utc,
                                       &local)) {
    local = utc;
  }
  ClockReading reading{fields_of(local), fields_of(utc), 0};
  reading.utc_offset_minutes = minutes_between(reading.local, reading.utc);
  return reading;
}

bool is_held_elsewhere(uint32_t error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

IoResult create_file(const char* name, FileHandle* file) {
  for (int polls = 0;; ++polls) {
    const HANDLE handle = CreateFileA(
        name, GENERIC_WRITE, FILE_SHARE_READ, /*lpSecurityAttributes=*/nullptr,
        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      *file = from_handle(handle);
      return 0;
    }
    // A failed open leaves the file as it was, so trying again is safe.
    const DWORD error = GetLastError();
    if (!is_held_elsewhere(error) || polls == kMaxHeldPolls) {
      return static_cast<IoResult>(error);
    }
    Sleep(kHeldPollMilliseconds);
  }
}

IoResult write_file(FileHandle file, const char* data, size_t size) {
  while (size > 0) {
    const DWORD part = size < MAXDWORD ? static_cast<DWORD>(size) : MAXDWORD;
    DWORD written;
    if (!WriteFile(to_handle(file), data, part, &written,
                   /*lpOverlapped=*/nullptr)) {
      return last_error();
    }
    data += written;
    size -= written;
  }
  return 0;
}

IoResult close_file(FileHandle file) {
  if (!CloseHandle(to_handle(file))) return last_error();
  return 0;
}

FileHandle standard_output_handle() {
  return from_handle(GetStdHandle(STD_OUTPUT_HANDLE));
}

FileHandle standard_error_handle() {
  return from_handle(GetStdHandle(STD_ERROR_HANDLE));
}

bool is_console(FileHandle file) {
  return GetFileType(to_handle(file)) == FILE_TYPE_CHAR;
}

size_t executable_name(char* name, size_t capacity) {
  wchar_t path[kMaxPathSize];
  // On failure the length is 0, and so is the name's.
  const DWORD length =
      GetModuleFileNameW(/*hModule=*/nullptr, path, kMaxPathSize);
  DWORD base = 0;
  for (DWORD i = 0; i < length; ++i) {
    if (path[i] == L'\\' || path[i] == L'/') base = i + 1;
  }
  const size_t size =
      encode_text(reinterpret_cast<const char16_t*>(path + base), length - base,
                  encode_for_batch_file, name, capacity - 1);
  name[size] = '\0';
  return size;
}

uint32_t image_offset(const void* address) {
  return static_cast<uint32_t>(static_cast<const char*>(address) -
                               reinterpret_cast<const char*>(&__ImageBase));
}

void exit_process(int status) { ExitProcess(static_cast<UINT>(status)); }

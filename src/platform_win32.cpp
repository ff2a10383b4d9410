// The operating-system services on Windows. Text from the system is read in
// UTF-16 and converted into the code page in which the command processor
// reads it; the batch file's name, which is ASCII, goes to the byte-string
// call, a /FILE: path, which may hold any character, to the wide one.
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

// A CharacterLength of the batch file's code page: a lead byte and the byte
// after it, or a UTF-8 sequence, else one byte; no further than end.
size_t batch_character_length(const unsigned char* text,
                              const unsigned char* end) {
  size_t length = 1;
  if (*text >= 0x80) {
    const UINT code_page = batch_code_page();
    if (code_page == CP_UTF8) {
      while (text + length < end && (text[length] & 0xC0) == 0x80) ++length;
    } else if (IsDBCSLeadByteEx(code_page, *text) && text + 1 < end) {
      length = 2;
    }
  }
  return length;
}

LocalDateTime fields_of(const SYSTEMTIME& time) {
  return LocalDateTime{
      time.wYear,   time.wMonth,  time.wDay,          time.wHour,
      time.wMinute, time.wSecond, time.wMilliseconds,
  };
}

SYSTEMTIME system_time_of(const LocalDateTime& time) {
  SYSTEMTIME system{};
  system.wYear = time.year;
  system.wMonth = time.month;
  system.wDay = time.day;
  system.wHour = time.hour;
  system.wMinute = time.minute;
  system.wSecond = time.second;
  system.wMilliseconds = time.millisecond;
  return system;
}

// A FILETIME counts 100-ns ticks from 1601-01-01T00:00:00Z, the first
// moment a run takes, up to 2^63 - 1 of them (a day in the year 30828).
constexpr uint64_t kTicksPerMillisecond = 10000;
constexpr UnixMilliseconds kLastFileTime =
    static_cast<int64_t>(UINT64_C(0x7FFFFFFFFFFFFFFF) / kTicksPerMillisecond) +
    kFirstMoment;

}  // namespace

void start_process() {
  // Nothing to do: Windows has no signal for a pipe whose reader has gone,
  // the write just fails with an error code.
}

Arguments read_arguments(int argc, char** argv) {
  // The C run-time's argv follows other quoting rules, and the byte-string
  // command line is in the ANSI code page, with look-alikes for what it
  // lacks, where the batch file is read in the console's. /FILE:'s path
  // stays in UTF-16, in wide, which the run's request points into.
  (void)argc;
  (void)argv;
  static WideArguments wide;
  split_command_line(reinterpret_cast<const char16_t*>(GetCommandLineW()),
                     &wide);
  Arguments args =
      arguments_from_wide(wide, encode_for_batch_file, batch_character_length);
  if (args.refusal.reason == RefusalReason::kNotInCodePage) {
    args.refusal.code_page = batch_code_page();
  }
  return args;
}

bool is_batch_file_lead_byte(unsigned char byte) {
  return IsDBCSLeadByteEx(batch_code_page(), byte) != FALSE;
}

UnixMilliseconds read_clock() {
  // GetSystemTime cuts the system's 100-ns ticks to the millisecond.
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  return milliseconds_from_fields(fields_of(utc));
}

bool utc_offset_at(UnixMilliseconds moment, int32_t* seconds) {
  // Windows keeps a zone's rules year by year (its dynamic daylight-saving
  // time) and converts a moment by the rules of its year; where it cannot
  // give a year's, by those in force now. The conversion fails for a local
  // time before 1601.
  if (moment < kFirstMoment || moment > kLastFileTime) return false;
  const SYSTEMTIME utc = system_time_of(fields_from_milliseconds(moment));
  static TIME_ZONE_INFORMATION zone;
  const bool known =
      GetTimeZoneInformationForYear(utc.wYear, /*pdtzi=*/nullptr, &zone);
  SYSTEMTIME local;
  if (!SystemTimeToTzSpecificLocalTime(known ? &zone : nullptr, &utc,
                                       &local)) {
    return false;
  }
  // Within a day of each other: the difference fits in 32 bits.
  *seconds = static_cast<int32_t>(
                 milliseconds_from_fields(fields_of(local)) - moment) /
             1000;
  return true;
}

IoResult file_write_time(const FilePath& path, UnixMilliseconds* moment) {
  // Opened for its attributes alone, which any file and folder gives to
  // whoever may list it, whatever others hold open: a folder opens only with
  // backup semantics, and a link is followed to its target.
  const HANDLE file = CreateFileW(
      reinterpret_cast<const wchar_t*>(path.wide), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS, /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  FILETIME written;
  const BOOL read = GetFileTime(file, /*lpCreationTime=*/nullptr,
                                /*lpLastAccessTime=*/nullptr, &written);
  const IoResult error = read ? 0 : last_error();
  // Only read from: nothing is lost if the close fails.
  (void)CloseHandle(file);
  if (error != 0) return error;
  const uint64_t ticks =
      (static_cast<uint64_t>(written.dwHighDateTime) << 32) |
      written.dwLowDateTime;
  *moment = static_cast<int64_t>(ticks / kTicksPerMillisecond) + kFirstMoment;
  return 0;
}

static_assert(ERROR_SHARING_VIOLATION == 32 && ERROR_LOCK_VIOLATION == 33,
              "is_held_elsewhere's codes");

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
    if (!is_held_elsewhere(error) || polls == kMaxHeldFilePauses) {
      return static_cast<IoResult>(error);
    }
    Sleep(static_cast<DWORD>(kHeldFilePauseMilliseconds));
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

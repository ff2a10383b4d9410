// The operating-system services on Windows, through the byte-string calls.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string.h>

#include "platform.h"

// The linker's mark of the first byte of the executable's image.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Windows's longest path, in bytes.
constexpr DWORD kMaxPathSize = 32768;

HANDLE to_handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle from_handle(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

IoResult last_error() { return static_cast<IoResult>(GetLastError()); }

bool is_lead_byte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace

void start_process() {
  // Nothing to do: Windows has no signal for a pipe whose reader has gone,
  // the write just fails with an error code.
}

Arguments read_arguments(int argc, char** argv) {
  // The C run-time's argv follows other quoting rules.
  (void)argc;
  (void)argv;
  return split_command_line(GetCommandLineA(), is_lead_byte);
}

LocalDateTime read_local_clock() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalDateTime{
      now.wYear,   now.wMonth,  now.wDay,          now.wHour,
      now.wMinute, now.wSecond, now.wMilliseconds,
  };
}

IoResult create_file(const char* name, FileHandle* file) {
  const HANDLE handle = CreateFileA(
      name, GENERIC_WRITE, FILE_SHARE_READ, /*lpSecurityAttributes=*/nullptr,
      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  *file = from_handle(handle);
  return 0;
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
  char path[kMaxPathSize];
  // On failure the length is 0, and so is the name's.
  const DWORD length =
      GetModuleFileNameA(/*hModule=*/nullptr, path, kMaxPathSize);
  const char* base = path;
  for (DWORD i = 0; i < length; ++i) {
    if (path[i] == '\\' || path[i] == '/') base = path + i + 1;
  }
  size_t size = static_cast<size_t>(path + length - base);
  if (size > capacity - 1) size = capacity - 1;
  memcpy(name, base, size);
  name[size] = '\0';
  return size;
}

void to_console_code_page(char* text) {
  // Converting in place is allowed. Fails only for a null pointer.
  (void)CharToOemA(text, text);
}

uint32_t image_offset(const void* address) {
  return static_cast<uint32_t>(
      static_cast<const char*>(address) -
      reinterpret_cast<const char*>(&__ImageBase));
}

void exit_process(int status) { ExitProcess(static_cast<UINT>(status)); }

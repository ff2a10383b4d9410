// Test helper: starts a program with a UTF-16 command line through
// CreateProcessW, as a Unicode caller does, and exits with its status.
// Usage: spawn_wide PROGRAM ARGUMENT. The command line is PROGRAM in double
// quotes, a blank and ARGUMENT in double quotes; the standard handles are
// inherited. Exits with 255 when the program cannot be started.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <string>

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3) {
    std::fprintf(stderr, "usage: spawn_wide PROGRAM ARGUMENT\n");
    return 255;
  }
  std::wstring line =
      L"\"" + std::wstring(argv[1]) + L"\" \"" + argv[2] + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], line.data(), /*lpProcessAttributes=*/nullptr,
                      /*lpThreadAttributes=*/nullptr, /*bInheritHandles=*/TRUE,
                      /*dwCreationFlags=*/0, /*lpEnvironment=*/nullptr,
                      /*lpCurrentDirectory=*/nullptr, &startup, &process)) {
    std::fprintf(stderr, "spawn_wide: cannot start the program: error %lu\n",
                 GetLastError());
    return 255;
  }
  DWORD status = 255;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

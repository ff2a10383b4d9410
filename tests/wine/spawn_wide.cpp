// Test helper: starts a program with a UTF-16 command line through
// CreateProcessW, as a Unicode caller does, and exits with its status.
// Usage: spawn_wide PROGRAM ARGUMENT. The command line is PROGRAM in double
// quotes, a blank and ARGUMENT in double quotes; the standard handles are
// inherited. Exits with 255 when the program cannot be started.
#include "helper.h"

namespace {

// The command line being built: line[0, length), then a NUL.
struct CommandLine {
  size_t length;
  wchar_t line[helper::kMaxCommandLine];
};

// Appends text; returns false when the line would be longer than Windows
// takes.
bool append(CommandLine* command, const wchar_t* text) {
  for (; *text != L'\0'; ++text) {
    if (command->length + 1 >= helper::kMaxCommandLine) return false;
    command->line[command->length++] = *text;
  }
  command->line[command->length] = L'\0';
  return true;
}

}  // namespace

int main(int, char**) {
  const helper::Arguments& args = helper::arguments();
  if (args.count != 3) {
    helper::say("usage: spawn_wide PROGRAM ARGUMENT\n");
    return 255;
  }
  static CommandLine command;
  if (!(append(&command, L"\"") && append(&command, args.values[1]) &&
        append(&command, L"\" \"") && append(&command, args.values[2]) &&
        append(&command, L"\""))) {
    helper::say("spawn_wide: the command line is too long\n");
    return 255;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(args.values[1], command.line,
                      /*lpProcessAttributes=*/nullptr,
                      /*lpThreadAttributes=*/nullptr, /*bInheritHandles=*/TRUE,
                      /*dwCreationFlags=*/0, /*lpEnvironment=*/nullptr,
                      /*lpCurrentDirectory=*/nullptr, &startup, &process)) {
    const DWORD error = GetLastError();
    helper::say("spawn_wide: cannot start the program: error ");
    helper::say(error);
    helper::say("\n");
    return 255;
  }
  DWORD status = 255;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

// A run of one process for a case, through CreateProcessW.
#include "process.h"

#include <tlhelp32.h>

#include "e2e_rules.h"

namespace e2e {
namespace {

// An open file handle for a child's standard stream, inherited by it.
HANDLE open_for_child(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherited{};
  inherited.nLength = sizeof inherited;
  inherited.bInheritHandle = TRUE;
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherited, disposition, FILE_ATTRIBUTE_NORMAL,
                     /*hTemplateFile=*/nullptr);
}

// The id of a process of the file name program, started by the process
// parent, that runs now; 0 where there is none. The parent runs still: a
// process whose parent had its id before would also need the program's name
// to pass.
DWORD running_child(DWORD parent, const wchar_t* program) {
  const HANDLE snapshot =
      CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, /*th32ProcessID=*/0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0;
       more = Process32NextW(snapshot, &entry)) {
    if (is_program(entry.th32ParentProcessID, entry.szExeFile, parent,
                   program)) {
      found = entry.th32ProcessID;
    }
  }
  CloseHandle(snapshot);
  return found;
}

}  // namespace

ProcessResult run_process(const Folder& folder, ProcessOptions options) {
  ProcessResult result{};
  HANDLE held = options.held;
  wchar_t out_path[kMaxPath], err_path[kMaxPath];
  if (!path_in(folder, options.out_name, out_path) ||
      !path_in(folder, options.err_name, err_path)) {
    fail("the run's paths are too long", nullptr, nullptr);
    if (held) CloseHandle(held);
    return result;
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
      CreateProcessW(options.application, options.command_line,
                     /*lpProcessAttributes=*/nullptr,
                     /*lpThreadAttributes=*/nullptr, /*bInheritHandles=*/TRUE,
                     options.creation_flags, /*lpEnvironment=*/nullptr,
                     folder.path, &startup, &process);
  const HANDLE handles[] = {in, out, err};
  for (const HANDLE handle : handles) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  if (!started) {
    fail("cannot start the run", nullptr, nullptr);
    if (held) CloseHandle(held);
    return result;
  }
  // For kForAMoment: the program's process once it is seen, which this
  // program watches to its end, and when it was seen and ended.
  HANDLE program = nullptr;
  ULONGLONG seen_at = 0, ended_at = 0;
  DWORD waited = WAIT_TIMEOUT;
  while (waited == WAIT_TIMEOUT &&
         GetTickCount64() - start < kRunLimitMilliseconds) {
    if (options.hold == Hold::kForAMoment) {
      if (!result.held_when_the_program_ran && held) {
        const DWORD id = running_child(process.dwProcessId, options.program);
        if (id != 0) {
          result.held_when_the_program_ran = true;
          seen_at = GetTickCount64();
          program = OpenProcess(SYNCHRONIZE, /*bInheritHandle=*/FALSE, id);
          if (program == nullptr) {
            fail("cannot watch the program's process", nullptr, nullptr);
          }
        }
      }
      if (held && result.held_when_the_program_ran &&
          GetTickCount64() - seen_at >= options.hold_milliseconds) {
        CloseHandle(held);
        held = nullptr;
      }
      if (program && ended_at == 0 &&
          WaitForSingleObject(program, 0) == WAIT_OBJECT_0) {
        ended_at = GetTickCount64();
      }
    }
    waited = WaitForSingleObject(process.hProcess, 10);
  }
  result.milliseconds = GetTickCount64() - start;
  if (held) CloseHandle(held);
  if (program) {
    // The batch's cmd waits for the program before it ends.
    if (ended_at == 0) ended_at = GetTickCount64();
    result.ran_on_milliseconds = ended_at - seen_at;
    CloseHandle(program);
  }
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 255);
    fail("the run did not end within two minutes", nullptr, nullptr);
  } else if (!GetExitCodeProcess(process.hProcess, &result.status)) {
    fail("cannot read the run's status", nullptr, nullptr);
  } else {
    result.ran = true;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

}  // namespace e2e

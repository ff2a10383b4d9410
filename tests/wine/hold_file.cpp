// Test helper: holds a file open with no sharing until told to let go.
// Usage: hold_file FILE READY RELEASE [MILLISECONDS]. Opens the existing FILE
// for reading with share mode 0, creates READY, waits for RELEASE to appear,
// holds FILE MILLISECONDS longer (none by default), closes it and deletes
// READY. Exits with 1 when the open fails, MILLISECONDS is not a number or no
// release comes within a minute.
#include "helper.h"

namespace {

constexpr int kPollMilliseconds = 10;
constexpr int kMaxPolls = 6000;

bool exists(const wchar_t* name) {
  return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
}

// Stores the decimal number text in *number; returns false if it is none.
bool read_number(const wchar_t* text, DWORD* number) {
  *number = 0;
  if (*text == L'\0') return false;
  for (; *text != L'\0'; ++text) {
    if (*text < L'0' || *text > L'9' || *number > 100000) return false;
    *number = *number * 10 + static_cast<DWORD>(*text - L'0');
  }
  return true;
}

}  // namespace

int main(int, char**) {
  const helper::Arguments& args = helper::arguments();
  DWORD linger = 0;
  if ((args.count != 4 && args.count != 5) ||
      (args.count == 5 && !read_number(args.values[4], &linger))) {
    helper::say("usage: hold_file FILE READY RELEASE [MILLISECONDS]\n");
    return 1;
  }
  const wchar_t* const file = args.values[1];
  const wchar_t* const ready_file = args.values[2];
  const wchar_t* const release_file = args.values[3];
  const HANDLE held = CreateFileW(file, GENERIC_READ, /*dwShareMode=*/0,
                                  /*lpSecurityAttributes=*/nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  /*hTemplateFile=*/nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    helper::say("hold_file: cannot open ");
    helper::say(file);
    helper::say(": error ");
    helper::say(error);
    helper::say("\n");
    return 1;
  }
  const HANDLE ready = CreateFileW(ready_file, GENERIC_WRITE, FILE_SHARE_READ,
                                   /*lpSecurityAttributes=*/nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   /*hTemplateFile=*/nullptr);
  if (ready == INVALID_HANDLE_VALUE || !CloseHandle(ready)) {
    helper::say("hold_file: cannot create ");
    helper::say(ready_file);
    helper::say("\n");
    return 1;
  }
  int polls = 0;
  while (!exists(release_file) && polls++ < kMaxPolls) Sleep(kPollMilliseconds);
  if (polls <= kMaxPolls) Sleep(linger);
  CloseHandle(held);
  DeleteFileW(ready_file);
  if (polls > kMaxPolls) {
    helper::say("hold_file: no ");
    helper::say(release_file);
    helper::say(" within a minute\n");
    return 1;
  }
  return 0;
}

// Test helper: holds a file open with no sharing until told to let go.
// Usage: hold_file FILE READY RELEASE. Opens the existing FILE for reading
// with share mode 0, creates READY, waits for RELEASE to appear, closes FILE
// and deletes READY. Exits with 1 when the open fails or no release comes
// within a minute.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace {

constexpr int kPollMilliseconds = 10;
constexpr int kMaxPolls = 6000;

bool exists(const char* name) {
  return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: hold_file FILE READY RELEASE\n");
    return 1;
  }
  const HANDLE held = CreateFileA(argv[1], GENERIC_READ, /*dwShareMode=*/0,
                                  /*lpSecurityAttributes=*/nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  /*hTemplateFile=*/nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open %s: error %lu\n", argv[1],
                 GetLastError());
    return 1;
  }
  const HANDLE ready = CreateFileA(
      argv[2], GENERIC_WRITE, FILE_SHARE_READ, /*lpSecurityAttributes=*/nullptr,
      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr);
  if (ready == INVALID_HANDLE_VALUE || !CloseHandle(ready)) {
    std::fprintf(stderr, "hold_file: cannot create %s\n", argv[2]);
    return 1;
  }
  int polls = 0;
  while (!exists(argv[3]) && polls++ < kMaxPolls) Sleep(kPollMilliseconds);
  CloseHandle(held);
  DeleteFileA(argv[2]);
  if (polls > kMaxPolls) {
    std::fprintf(stderr, "hold_file: no %s within a minute\n", argv[3]);
    return 1;
  }
  return 0;
}

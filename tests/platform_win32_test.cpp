// Tests of what the Windows services decide without asking the system.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include "platform_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "failure_report.h"

TEST(CreateFileErrors, OnlySharingAndLockViolationsAreWaitedOut) {
  struct Case {
    DWORD error;
    const char* name;
    bool waited_out;
  };
  const Case cases[] = {
      {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION", true},
      {ERROR_LOCK_VIOLATION, "ERROR_LOCK_VIOLATION", true},
      // A read-only TMPSET.BAT, or a folder of that name.
      {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED", false},
      {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND", false},
      {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND", false},
      {ERROR_INVALID_NAME, "ERROR_INVALID_NAME", false},
      {ERROR_TOO_MANY_OPEN_FILES, "ERROR_TOO_MANY_OPEN_FILES", false},
      {ERROR_WRITE_PROTECT, "ERROR_WRITE_PROTECT", false},
      {ERROR_DISK_FULL, "ERROR_DISK_FULL", false},
      {ERROR_NETWORK_BUSY, "ERROR_NETWORK_BUSY", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.waited_out, is_held_elsewhere(c.error));
  }
}

TEST(SystemErrors, ShownByTheirOwnMeaning) {
  // The report's table has codes of its own at 100, 101 and 106, which
  // Windows gives for other errors: those are shown by their numbers.
  struct Case {
    DWORD error;
    const char* message;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, "File not found"},
      {ERROR_PATH_NOT_FOUND, "Invalid filename"},
      {ERROR_ACCESS_DENIED, "File access denied"},
      {ERROR_SHARING_VIOLATION, "I/O error 32"},
      {ERROR_TOO_MANY_SEMAPHORES, "I/O error 100"},
      {ERROR_EXCL_SEM_ALREADY_OWNED, "I/O error 101"},
      {ERROR_SEM_USER_LIMIT, "I/O error 106"},
      {ERROR_DISK_FULL, "I/O error 112"},
      {ERROR_NO_DATA, "I/O error 232"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    char out[64];
    EXPECT_EQ(c.message,
              std::string(out, append_failure_message(out, 0,
                                                      io_result_of(c.error))));
  }
}

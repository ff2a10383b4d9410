// Test program: the C functions that the Windows program's start-up file
// gives in place of the C run-time library's, called directly. It is linked
// as the program is, from that file and KERNEL32 alone, and built without
// the compiler's own knowledge of these functions, so that every call below
// reaches that file's code. Writes one line to standard error for each check
// that fails and exits with their count.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <stddef.h>
#include <string.h>
#include <windows.h>

namespace {

// Loops of their own: the functions they would call are those under test.
bool same_bytes(const char* a, const char* b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

size_t length_of(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

bool memcpy_copies_size_bytes() {
  char to[] = "xxxxxx";
  return memcpy(to, "ABCDE", 5) == to && same_bytes(to, "ABCDEx", 7);
}

bool memmove_up_within_a_buffer() {
  char text[] = "ABCDEFG";
  return memmove(text + 2, text, 5) == text + 2 &&
         same_bytes(text, "ABABCDE", 8);
}

bool memmove_down_within_a_buffer() {
  char text[] = "ABCDEFG";
  return memmove(text, text + 2, 5) == text && same_bytes(text, "CDEFGFG", 8);
}

bool memset_stores_the_low_byte_size_times() {
  char to[] = "xxxxxx";
  return memset(to + 1, 0x141, 4) == to + 1 && same_bytes(to, "xAAAAx", 7);
}

bool memcmp_finds_a_difference_after_the_first_byte() {
  return memcmp("ABC", "ABD", 3) < 0 && memcmp("ABD", "ABC", 3) > 0 &&
         memcmp("ABC", "ABC", 3) == 0;
}

bool memcmp_compares_bytes_unsigned() {
  return memcmp("A\x80", "A\x7F", 2) > 0 && memcmp("A\x7F", "A\x80", 2) < 0;
}

bool memcmp_stops_after_size_bytes() {
  return memcmp("ABX", "ABY", 2) == 0 && memcmp("X", "Y", 0) == 0;
}

bool strlen_counts_to_the_nul() {
  return strlen("") == 0 && strlen("ABC") == 3 && strlen("AB\0C") == 2;
}

bool strnlen_counts_to_the_nul_or_the_limit() {
  return strnlen("AB", 5) == 2 && strnlen("ABCD", 4) == 4 &&
         strnlen("ABCD", 3) == 3 && strnlen("ABCD", 0) == 0;
}

struct Check {
  const char* name;
  bool (*passes)();
};

constexpr Check kChecks[] = {
    {"memcpy copies size bytes", memcpy_copies_size_bytes},
    {"memmove up within a buffer", memmove_up_within_a_buffer},
    {"memmove down within a buffer", memmove_down_within_a_buffer},
    {"memset stores the low byte size times",
     memset_stores_the_low_byte_size_times},
    {"memcmp finds a difference after the first byte",
     memcmp_finds_a_difference_after_the_first_byte},
    {"memcmp compares bytes unsigned", memcmp_compares_bytes_unsigned},
    {"memcmp stops after size bytes", memcmp_stops_after_size_bytes},
    {"strlen counts to the NUL", strlen_counts_to_the_nul},
    {"strnlen counts to the NUL or the limit",
     strnlen_counts_to_the_nul_or_the_limit},
};

void write_error(const char* text) {
  DWORD written;
  // The exit status tells of the failure even when this line is lost.
  (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), text,
                  static_cast<DWORD>(length_of(text)), &written,
                  /*lpOverlapped=*/nullptr);
}

}  // namespace

// Called by the start-up file's entry point, which exits with the result.
int main(int, char**) {
  int failed = 0;
  for (const Check& check : kChecks) {
    if (check.passes()) continue;
    ++failed;
    write_error("FAILED: ");
    write_error(check.name);
    write_error("\r\n");
  }
  return failed;
}

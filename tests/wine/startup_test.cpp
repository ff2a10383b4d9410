// Test program: the C functions that the Windows program's start-up file
// gives in place of the C run-time library's, called directly. It is linked
// as the program is, from that file and KERNEL32 alone, and built without
// the compiler's own knowledge of these functions, so that every call below
// reaches that file's code. On i686 it also checks that file's 64-bit
// division, and on ARM64 its stack probe.
// Writes one line to standard error for each check that fails and exits with
// their count.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <stddef.h>
#include <stdint.h>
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

bool memchr_finds_the_first_byte_within_size() {
  const char* text = "AB\x80" "B";
  return memchr(text, 'B', 4) == text + 1 && memchr(text, 'A', 4) == text &&
         memchr(text, 0x80, 4) == text + 2 && memchr(text, 'B', 1) == nullptr &&
         memchr(text, 0x100 + 'B', 4) == text + 1 &&
         memchr(text, 'A', 0) == nullptr;
}

bool strchr_finds_the_first_byte_or_the_nul() {
  const char* text = "ABCB";
  return strchr(text, 'B') == text + 1 && strchr(text, 'A') == text &&
         strchr(text, 'X') == nullptr && strchr(text, '\0') == text + 4 &&
         strchr(text, 0x100 + 'C') == text + 2 && strchr("", 'A') == nullptr;
}

#if defined(__i386__)
// 32-bit x86 divides 64-bit numbers by calls, which reach the start-up
// file's: through the operators, on operands the compiler cannot see.
bool signed_division_goes_toward_zero() {
  struct Case {
    long long dividend, divisor, quotient, remainder;
  };
  constexpr long long kMin = -0x7FFFFFFFFFFFFFFF - 1;
  constexpr Case kCases[] = {
      {7, 2, 3, 1},
      {-7, 2, -3, -1},
      {7, -2, -3, 1},
      {-7, -2, 3, -1},
      {5, 7, 0, 5},
      {0, 5, 0, 0},
      {-11644473600001, 86400000, -134774, -1},
      {253402300799999, 1000, 253402300799, 999},
      {0x7FFFFFFFFFFFFFFF, 1, 0x7FFFFFFFFFFFFFFF, 0},
      {kMin, 1, kMin, 0},
      {kMin, 0x7FFFFFFFFFFFFFFF, -1, -1},
      {0x4000000000000000, 3, 1537228672809129301, 1},
      {0x123456789ABCDEF, 0x1234, 17593461205254, 3255},
      {-0x7EDCBA9876543210, 0x12345678, -29930553403, -71582824},
  };
  bool right = true;
  for (const Case& c : kCases) {
    volatile long long dividend = c.dividend, divisor = c.divisor;
    right = right && dividend / divisor == c.quotient &&
            dividend % divisor == c.remainder;
  }
  return right;
}

bool unsigned_division_takes_every_bit() {
  struct Case {
    unsigned long long dividend, divisor, quotient, remainder;
  };
  constexpr Case kCases[] = {
      {0xFFFFFFFFFFFFFFFF, 1, 0xFFFFFFFFFFFFFFFF, 0},
      {0xFFFFFFFFFFFFFFFF, 10000, 1844674407370955, 1615},
      {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 1, 0},
      {0x8000000000000000, 0xFFFFFFFF, 2147483648, 2147483648},
      {10, 0x8000000000000000, 0, 10},
      {0xFEDCBA9876543210, 0xFEDCBA98, 4294967296, 1985229328},
  };
  bool right = true;
  for (const Case& c : kCases) {
    volatile unsigned long long dividend = c.dividend, divisor = c.divisor;
    right = right && dividend / divisor == c.quotient &&
            dividend % divisor == c.remainder;
  }
  return right;
}
#endif

#if defined(__aarch64__)
// Calls the stack probe, __chkstk, as the compiler does, with the stack
// pointer at top and the frame's size in x15 in units of 16 bytes, then puts
// the stack pointer back. The probe changes x16 and x17 alone.
extern "C" void probe_stack_below(char* top, size_t units);
asm(R"(
    .text
    .p2align 2
probe_stack_below:
    mov   x9, sp
    mov   x10, x30
    mov   sp, x0
    mov   x15, x1
    bl    __chkstk
    mov   sp, x9
    ret   x10
)");

constexpr size_t kPage = 4096;

bool is_guard_page(const char* page) {
  MEMORY_BASIC_INFORMATION info;
  return VirtualQuery(page, &info, sizeof info) == sizeof info &&
         (info.Protect & PAGE_GUARD) != 0;
}

// Windows commits a thread's stack as the program touches its guard page,
// the page below the committed part: the touch commits that page and makes
// the one below it the guard page. A frame that skipped the guard page would
// fault in the reserved pages below it. Wine commits the whole stack, so
// nothing faults there, but it moves the guard page the same way. This puts a
// guard page on this thread's stack and probes a frame of size bytes from
// just above it: only a probe that touches every page of the frame, from the
// top down, moves the guard page below the frame.
bool probe_moves_the_guard_page_below(size_t size) {
  // Well below this function's frame and those of the calls it makes.
  char* top = reinterpret_cast<char*>(
      (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 16 * kPage) &
      ~uintptr_t{kPage - 1});
  const size_t pages = (size + kPage - 1) / kPage;
  // The frame, a page for the guard page to end in and one for a probe that
  // goes a page further than it needs, which is harmless.
  const size_t span = (pages + 2) * kPage;
  // Moving the guard page moves the stack's limit too.
  NT_TIB* tib = reinterpret_cast<NT_TIB*>(NtCurrentTeb());
  void* const limit = tib->StackLimit;
  DWORD protection;
  // On Windows those pages may be reserved only.
  if (VirtualAlloc(top - span, span, MEM_COMMIT, PAGE_READWRITE) == nullptr ||
      !VirtualProtect(top - kPage, kPage, PAGE_READWRITE | PAGE_GUARD,
                      &protection)) {
    return false;
  }
  probe_stack_below(top, size / 16);
  bool moved = true;
  for (size_t page = 1; page <= pages; ++page) {
    if (is_guard_page(top - page * kPage)) moved = false;
  }
  // The stack as it was, for the checks that follow.
  (void)VirtualProtect(top - span, span, PAGE_READWRITE, &protection);
  tib->StackLimit = limit;
  return moved;
}

// The size of the failure report's path buffer, 64 KiB.
bool chkstk_commits_a_frame_of_16_pages() {
  return probe_moves_the_guard_page_below(16 * kPage);
}

// The frame's last 16 bytes lie in a page of their own.
bool chkstk_commits_the_page_a_frame_ends_in() {
  return probe_moves_the_guard_page_below(3 * kPage + 16);
}

bool chkstk_commits_a_frame_of_less_than_a_page() {
  return probe_moves_the_guard_page_below(2000);
}
#endif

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
    {"memchr finds the first byte within size",
     memchr_finds_the_first_byte_within_size},
    {"strchr finds the first byte or the NUL",
     strchr_finds_the_first_byte_or_the_nul},
#if defined(__i386__)
    {"64-bit signed division goes toward zero",
     signed_division_goes_toward_zero},
    {"64-bit unsigned division takes every bit",
     unsigned_division_takes_every_bit},
#endif
#if defined(__aarch64__)
    {"__chkstk commits a frame of 16 pages",
     chkstk_commits_a_frame_of_16_pages},
    {"__chkstk commits the page a frame ends in",
     chkstk_commits_the_page_a_frame_ends_in},
    {"__chkstk commits a frame of less than a page",
     chkstk_commits_a_frame_of_less_than_a_page},
#endif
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

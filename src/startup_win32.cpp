// The Windows program's start without the C run-time library: the entry point
// that the linker writes into the executable, the functions of the C library
// that the compiler may call on its own (memcpy, memmove, memset, memcmp, and
// memchr for a strchr in a text it knows) or that the program calls (strlen,
// strnlen, strchr), on i686 64-bit division, and on ARM64 the stack probe. The
// link leaves out those that nothing calls. The build compiles this file with
// -fno-builtin and, with GCC, without loop-to-call patterns, so that these
// loops do not become calls to themselves. The start-up test
// (tests/wine/startup_test.cpp) and, on ARM64, the end-to-end test program
// start here too.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <stddef.h>
#include <windows.h>

// The run, shared with the other systems. It reads the command line from the
// system itself and ends the process; the C run-time library's argv would be
// work thrown away.
int main(int argc, char** argv);

extern "C" {

// GCC calls __main at the start of main to run the static constructors, the
// C run-time library's work. The program has none, and the executable's form
// check shows its constructor list empty.
void __main() {}

// The process starts here. Windows passes nothing the program needs.
#if defined(__i386__)
// 32-bit Windows keeps the stack 4-byte aligned; GCC's code assumes 16.
__attribute__((force_align_arg_pointer))
#endif
[[noreturn]] void
quorvanta_start() {
  ExitProcess(static_cast<UINT>(main(0, nullptr)));
}

#if defined(__aarch64__)
// The stack probe, which libgcc gives on x86 and nothing in Debian on ARM64.
// The compiler calls __chkstk before it lowers the stack pointer by more than
// a page, with the frame's size in x15 in units of 16 bytes. Windows commits
// a thread's stack page by page, as the guard page below the committed part is
// touched: a frame that skipped the guard page would fault. So this reads one
// doubleword in each page the frame covers, from the top down. It changes x16
// and x17 alone, as the caller expects, and no memory. (The frame that needs
// it holds the failure report's path buffer: 32768 UTF-16 units.)
asm(R"(
    .text
    .p2align 2
    .globl __chkstk
__chkstk:
    lsl   x16, x15, #4
    mov   x17, sp
1:
    sub   x17, x17, #4096
    ldr   xzr, [x17]
    subs  x16, x16, #4096
    b.gt  1b
    ret
)");
#endif

#if defined(__i386__)
// 64-bit division, which 32-bit x86 has no instruction for: the compiler
// calls these by libgcc's names, and the link takes them from here. Shift
// and subtract, from the divisor moved up under the dividend's highest bit:
// a fifth of libgcc's size, with no unwind table, and quick enough for the
// few hundred divisions of a run, most of them of 20 bits or fewer in the
// quotient. A divisor of 0 gives 0 and leaves the dividend as the
// remainder.
using Unsigned64 = unsigned long long;

// The count of zero bits above the highest one bit of value, not 0.
static int leading_zeros(Unsigned64 value) {
  const auto high = static_cast<unsigned>(value >> 32);
  return high != 0 ? __builtin_clz(high)
                   : 32 + __builtin_clz(static_cast<unsigned>(value));
}

Unsigned64 __udivmoddi4(Unsigned64 dividend, Unsigned64 divisor,
                        Unsigned64* remainder) {
  Unsigned64 quotient = 0;
  if (divisor != 0 && dividend >= divisor) {
    int shift = leading_zeros(divisor) - leading_zeros(dividend);
    divisor <<= shift;
    for (; shift >= 0; --shift) {
      quotient <<= 1;
      if (dividend >= divisor) {
        dividend -= divisor;
        quotient |= 1;
      }
      divisor >>= 1;
    }
  }
  if (remainder != nullptr) *remainder = dividend;
  return quotient;
}

// Toward zero, the remainder with the dividend's sign, as C's / and %.
long long __divmoddi4(long long dividend, long long divisor,
                      long long* remainder) {
  const Unsigned64 magnitude = dividend < 0 ? 0 - static_cast<Unsigned64>(dividend)
                                            : static_cast<Unsigned64>(dividend);
  const Unsigned64 by = divisor < 0 ? 0 - static_cast<Unsigned64>(divisor)
                                    : static_cast<Unsigned64>(divisor);
  Unsigned64 left;
  const Unsigned64 quotient = __udivmoddi4(magnitude, by, &left);
  if (remainder != nullptr) {
    *remainder = static_cast<long long>(dividend < 0 ? 0 - left : left);
  }
  return static_cast<long long>((dividend < 0) != (divisor < 0) ? 0 - quotient
                                                                : quotient);
}

long long __divdi3(long long dividend, long long divisor) {
  return __divmoddi4(dividend, divisor, nullptr);
}

long long __moddi3(long long dividend, long long divisor) {
  long long remainder;
  __divmoddi4(dividend, divisor, &remainder);
  return remainder;
}

Unsigned64 __udivdi3(Unsigned64 dividend, Unsigned64 divisor) {
  return __udivmoddi4(dividend, divisor, nullptr);
}

Unsigned64 __umoddi3(Unsigned64 dividend, Unsigned64 divisor) {
  Unsigned64 remainder;
  __udivmoddi4(dividend, divisor, &remainder);
  return remainder;
}
#endif

void* memcpy(void* destination, const void* source, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  while (size-- > 0) *to++ = *from++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  if (to <= from) return memcpy(destination, source, size);
  while (size-- > 0) to[size] = from[size];
  return destination;
}

void* memset(void* destination, int byte, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  while (size-- > 0) *to++ = static_cast<unsigned char>(byte);
  return destination;
}

int memcmp(const void* left, const void* right, size_t size) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (; size > 0; --size, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

size_t strlen(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

size_t strnlen(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

void* memchr(const void* bytes, int byte, size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  for (; size > 0; --size, ++at) {
    if (*at == static_cast<unsigned char>(byte)) {
      return const_cast<unsigned char*>(at);
    }
  }
  return nullptr;
}

char* strchr(const char* text, int byte) {
  const char wanted = static_cast<char>(byte);
  for (;; ++text) {
    if (*text == wanted) return const_cast<char*>(text);
    if (*text == '\0') return nullptr;
  }
}

}  // extern "C"

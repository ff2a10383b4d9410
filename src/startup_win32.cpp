// The Windows program's start without the C run-time library: the entry point
// that the linker writes into the executable, and the functions of the C
// library that GCC may call on its own (memcpy, memmove, memset, memcmp) or
// that the program calls (strlen, strnlen). The link leaves out those that
// nothing calls. The build compiles this file with -fno-builtin and without
// loop-to-call patterns, so that these loops do not become calls to
// themselves.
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

}  // extern "C"

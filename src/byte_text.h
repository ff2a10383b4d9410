// Appending to fixed byte buffers: the messages and the line the program
// writes never need more than a few hundred bytes, known in advance.
#ifndef QUORVANTA_BYTE_TEXT_H_
#define QUORVANTA_BYTE_TEXT_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// The hexadecimal digits, upper case: one copy for every file that writes
// them.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// Copies size bytes of text to out[at] and returns the position after them.
inline size_t append_text(char* out, size_t at, const char* text, size_t size) {
  memcpy(out + at, text, size);
  return at + size;
}

// Copies the NUL-terminated text, without its NUL, to out[at].
inline size_t append_text(char* out, size_t at, const char* text) {
  return append_text(out, at, text, strlen(text));
}

// Writes value in decimal, with a minus sign when negative, to out[at].
inline size_t append_decimal(char* out, size_t at, int64_t value) {
  // Unsigned, so that the most negative value has a magnitude.
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    out[at++] = '-';
    magnitude = 0 - magnitude;
  }
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) out[at++] = digits[--count];
  return at;
}

#endif  // QUORVANTA_BYTE_TEXT_H_

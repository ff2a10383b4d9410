// libFuzzer target: splits arbitrary UTF-16 command lines and checks what the
// splitter promises of its result.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

#include "command_line.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pairs of bytes are the code units. The copy ends at the NUL so that
  // AddressSanitizer sees any read beyond it.
  const size_t units = size / 2;
  const std::unique_ptr<char16_t[]> line(new char16_t[units + 1]);
  memcpy(line.get(), data, units * 2);
  line[units] = u'\0';

  const WideArguments args = split_command_line(line.get());

  check(args.count >= 0);
  check(args.kept == (args.count < kMaxArguments ? args.count : kMaxArguments));
  for (int k = 0; k < args.kept; ++k) {
    const WideName& argument = args.arguments[k];
    check(argument.length <= kMaxWideNameLength);
    // Empty arguments never count.
    check(argument.length > 0);
    // Quotes are dropped, and NUL ends the line: no trail unit of UTF-16
    // looks like either.
    for (size_t i = 0; i < argument.length; ++i) {
      check(argument.text[i] != u'"');
      check(argument.text[i] != u'\0');
    }
  }
  return 0;
}

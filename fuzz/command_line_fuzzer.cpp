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

  const WideName& name = args.name;
  check(name.length <= kMaxWideNameLength);
  check(args.count >= 0);
  check((args.count == 0) == (name.length == 0));
  // Quotes are dropped, and NUL ends the line: no trail unit of UTF-16 looks
  // like either.
  for (size_t i = 0; i < name.length; ++i) {
    check(name.text[i] != u'"');
    check(name.text[i] != u'\0');
  }
  return 0;
}

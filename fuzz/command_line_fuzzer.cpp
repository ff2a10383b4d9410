// libFuzzer target: splits arbitrary command lines and checks what the
// splitter promises of its result.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "command_line.h"

namespace {

bool no_lead_byte(unsigned char) { return false; }

// The lead bytes of a double-byte code page such as Shift JIS.
bool double_byte_lead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the code page; the rest is the line. The copy ends
  // at the NUL so that AddressSanitizer sees any read beyond it.
  bool (*const is_lead_byte)(unsigned char) =
      data[0] % 2 == 0 ? no_lead_byte : double_byte_lead;
  const std::unique_ptr<char[]> line(new char[size]);
  std::memcpy(line.get(), data + 1, size - 1);
  line[size - 1] = '\0';

  const Arguments args = split_command_line(line.get(), is_lead_byte);

  const VariableName& name = args.name;
  check(name.length <= kMaxNameLength);
  check(args.count >= 0);
  check((args.count == 0) == (name.length == 0));
  // Quotes are dropped; a quote byte stays only as the second byte of a
  // double-byte character. The last byte may be a lead byte whose partner
  // fell to the cut.
  for (std::size_t i = 0; i < name.length; ++i) {
    const auto byte = static_cast<unsigned char>(name.text[i]);
    if (is_lead_byte(byte)) {
      ++i;
      continue;
    }
    check(byte != '"');
    // Separators end a token unless quoted, and NUL ends the line.
    check(byte != '\0');
  }
  return 0;
}

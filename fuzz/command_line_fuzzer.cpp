// libFuzzer target: splits arbitrary UTF-16 command lines, reads them as the
// program does (the options, their patterns, moments, offsets and paths, and
// the name), formats any value they ask for, and checks what the splitter and
// the reader promise of their results.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

#include "command_line.h"
#include "moment.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// UTF-8, lacking every character above U+07FF: two bytes at most, so that
// some characters are missing from the "code page" too.
size_t encode_small_utf8(const char16_t* character, size_t units, char* out) {
  const char16_t unit = character[0];
  if (units != 1 || unit > 0x7FF) return 0;
  if (unit < 0x80) {
    out[0] = static_cast<char>(unit);
    return 1;
  }
  out[0] = static_cast<char>(0xC0 | unit >> 6);
  out[1] = static_cast<char>(0x80 | (unit & 0x3F));
  return 2;
}

size_t two_byte_length(const unsigned char* text, const unsigned char* end) {
  return *text >= 0xC0 && end - text > 1 ? 2 : 1;
}

// A zone an hour ahead of UTC in summer, from day 80 to day 300 of each
// year, so that moments fall into a gap and a fold.
bool test_zone(UnixMilliseconds moment, int32_t* seconds) {
  const int64_t day = floor_divide(moment, kMillisecondsPerDay) % 365;
  *seconds = day >= 80 && day < 300 ? 3600 : 0;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pairs of bytes are the code units. The copy ends at the NUL so that
  // AddressSanitizer sees any read beyond it.
  const size_t units = size / 2;
  const std::unique_ptr<char16_t[]> line(new char16_t[units + 1]);
  memcpy(line.get(), data, units * 2);
  line[units] = u'\0';

  static WideArguments args;
  split_command_line(line.get(), &args);

  check(args.count >= 0);
  check(args.kept <= args.count && args.kept <= kMaxArguments);
  check(args.path_length < kMaxPathUnits && args.path[args.path_length] == 0);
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

  const Arguments read =
      arguments_from_wide(args, encode_small_utf8, two_byte_length);
  check(read.name.length <= kMaxNameLength);
  char message[kMaxRefusalLength];
  check(format_refusal(read.refusal, message) <= kMaxRefusalLength);
  if (read.refusal.reason != RefusalReason::kNone) return 0;
  const Request& request = read.request;
  check(request.value.pattern_length <= kMaxValueLength);

  // The moment as the program makes it, at a clock of 2024-03-15.
  const UnixMilliseconds now = 1710491405412;
  UnixMilliseconds at = request.source == MomentSource::kGiven
                            ? request.given.moment
                            : now;
  if (request.source == MomentSource::kGiven && request.given.local) {
    check(moment_of_local(request.given.wall, test_zone, &at));
  }
  Moment moment;
  bool in_range =
      moment_fields(at, now, request.value.utc, test_zone, &moment);
  if (in_range) {
    in_range = add_offset(request.offset, request.value.utc, test_zone, &at) &&
               moment_fields(at, now, request.value.utc, test_zone, &moment);
  }
  if (!in_range) return 0;
  check(moment.utc.year >= kFirstYear && moment.utc.year <= kLastYear);
  const Value value = format_value(request.value, moment);
  check(value.length <= kMaxValueLength);
  return 0;
}

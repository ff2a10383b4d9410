// The options and the pattern's tokens, each with its line of the help text:
// the one place that names them. The parser reads the names from here, the
// help text is printed from here, and the manual page's and README.txt's
// lists are checked against these lines: keep one entry per line, in the form
// {Id, "name", "help"}.
#ifndef QUORVANTA_OPTION_TABLE_H_
#define QUORVANTA_OPTION_TABLE_H_

#include <stddef.h>
#include <stdint.h>

// In the order of kOptions.
enum class OptionId : uint8_t { kPattern, kIso, kWmic, kUtc, kParts, kPrint };

// A token of a pattern. A compiled pattern holds each token as the byte of
// its value, 1 to 9: bytes a pattern may not hold, so never a literal.
enum class Token : uint8_t {
  kYear = 1,
  kYearOfCentury,
  kMonth,
  kDay,
  kHour,
  kMinute,
  kSecond,
  kMillisecond,
  kWeekday,
  // Not in a pattern of the command line: those of /ISO and /WMIC.
  kIsoOffset,   // +05:45, -03:30, +00:00; Z in UTC
  kWmicOffset,  // +345, -210, +000
};

struct OptionEntry {
  OptionId id;
  const char* name;  // As the help text shows it: "/" and the word, any value.
  const char* help;
};

struct TokenEntry {
  Token token;
  char text[5];  // Its letter, as often as the token repeats it.
  const char* help;
};

// clang-format off
constexpr OptionEntry kOptions[] = {
    {OptionId::kPattern, "/F:PATTERN", "value: PATTERN, the tokens below filled in"},
    {OptionId::kIso, "/ISO", "value: ISO 8601 with the offset, 2024-03-15T09:30:05+01:00"},
    {OptionId::kWmic, "/WMIC", "value: wmic's shape, 20240315093005.412000+060"},
    {OptionId::kUtc, "/UTC", "UTC, not local time; /ISO ends in Z"},
    {OptionId::kParts, "/PARTS", "sets EnvVar_YEAR _MONTH _DAY _HOUR _MINUTE _SECOND _MS _WEEKDAY too"},
    {OptionId::kPrint, "/PRINT", "value on standard output, in place of EnvVar and file"},
};

constexpr TokenEntry kTokens[] = {
    {Token::kYear, "yyyy", "year, 4 digits"},
    {Token::kYearOfCentury, "yy", "year, 2 digits"},
    {Token::kMonth, "mm", "month"},
    {Token::kDay, "dd", "day"},
    {Token::kHour, "hh", "hour"},
    {Token::kMinute, "nn", "minute"},
    {Token::kSecond, "ss", "second"},
    {Token::kMillisecond, "zzz", "millisecond"},
    {Token::kWeekday, "w", "weekday, Monday 1"},
};
// /PARTS: the lines after the value's, in this order, each the name, its
// suffix, '=' and the token's digits.
struct PartEntry {
  Token token;
  char suffix[9];
};

constexpr PartEntry kParts[] = {
    {Token::kYear, "_YEAR"},
    {Token::kMonth, "_MONTH"},
    {Token::kDay, "_DAY"},
    {Token::kHour, "_HOUR"},
    {Token::kMinute, "_MINUTE"},
    {Token::kSecond, "_SECOND"},
    {Token::kMillisecond, "_MS"},
    {Token::kWeekday, "_WEEKDAY"},
};
// clang-format on

constexpr size_t kPartCount = sizeof kParts / sizeof kParts[0];

// The longest suffix of kParts.
constexpr size_t kMaxPartSuffixLength = 8;

constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];
constexpr size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

// Each entry stands where its id says, so that an id indexes the table.
constexpr bool ids_are_positions() {
  for (size_t i = 0; i < kOptionCount; ++i) {
    if (static_cast<size_t>(kOptions[i].id) != i) return false;
  }
  for (size_t i = 0; i < kTokenCount; ++i) {
    if (static_cast<size_t>(kTokens[i].token) != i + 1) return false;
  }
  return true;
}
static_assert(ids_are_positions(), "an entry out of its id's place");

#endif  // QUORVANTA_OPTION_TABLE_H_

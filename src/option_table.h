// The options and the pattern's tokens, each with its line of the help text:
// the one place that names them. The parser reads the names from here, the
// help text is printed from here, and the manual page's, README's and
// README.txt's lists are checked against these lines: keep one entry per
// line, in the form {Id, "name", "help"}. A new token is its row here and
// its case in the formatter (stamp.cpp); a new shape its row, its ValueShape
// and its case there.
#ifndef QUORVANTA_OPTION_TABLE_H_
#define QUORVANTA_OPTION_TABLE_H_

#include <stddef.h>
#include <stdint.h>

// In the order of kOptions. The shapes first, in the order of ValueShape
// after its stamp; then the others.
enum class OptionId : uint8_t {
  kPattern,
  kIso,
  kWmic,
  kEpoch,
  kAge,
  kUtc,
  kParts,
  kPrint,
  kAt,
  kFile,
  kAdd,
};

// The options that give the value its shape: at most one per run.
constexpr OptionId kLastShapeOption = OptionId::kAge;

// A token of a pattern. A compiled pattern holds each token as the byte of
// its value, from 1 up to the last below: control bytes, which a pattern's
// literal text may not hold, so never a literal.
enum class Token : uint8_t {
  kYear = 1,
  kYearOfCentury,
  kMonth,
  kMonthAbbreviation,
  kMonthName,
  kDay,
  kWeekdayAbbreviation,
  kWeekdayName,
  kHour,
  kMinute,
  kSecond,
  kMillisecond,
  kHundredth,
  kWeekday,
  kIsoWeek,
  kIsoWeekYear,
  // Not in a pattern of the command line: those of /ISO and /WMIC.
  kIsoOffset,   // +05:45, -03:30, +00:00; Z in UTC
  kWmicOffset,  // +345, -210, +000
};

constexpr unsigned kLastToken = static_cast<unsigned>(Token::kWmicOffset);
static_assert(kLastToken < 32, "token bytes are control bytes");

struct OptionEntry {
  OptionId id;
  const char* name;  // As the help text shows it: "/" and the word, any value.
  // '\1' stands for the suffixes of kParts, each after a blank.
  const char* help;
};

struct TokenEntry {
  Token token;
  char text[5];  // Its letter, as often as the token repeats it.
  uint8_t width;  // Bytes of its longest value.
  const char* help;
};

// clang-format off
constexpr OptionEntry kOptions[] = {
    {OptionId::kPattern, "/F:PATTERN", "value: PATTERN, the tokens below filled in, 'text' as is"},
    {OptionId::kIso, "/ISO", "value: ISO 8601 with the offset, 2024-03-15T09:30:05+01:00"},
    {OptionId::kWmic, "/WMIC", "value: wmic's shape, 20240315093005.412000+060"},
    {OptionId::kEpoch, "/EPOCH", "value: Unix time, seconds since 1970-01-01T00:00:00Z"},
    {OptionId::kAge, "/AGE", "value: seconds from the moment to now"},
    {OptionId::kUtc, "/UTC", "UTC, not local time; /ISO ends in Z"},
    {OptionId::kParts, "/PARTS", "sets EnvVar\1 too"},
    {OptionId::kPrint, "/PRINT", "value on standard output, in place of EnvVar and file"},
    {OptionId::kAt, "/AT:MOMENT", "moment: 2024-03-15T09:30:05, 2024-03-15, @SECONDS, wmic's shape"},
    {OptionId::kFile, "/FILE:PATH", "moment: the last write of the file or folder PATH"},
    {OptionId::kAdd, "/ADD:OFFSET", "offset of the moment: -1D, +2W-3H; units Y M W D H N S"},
};

constexpr TokenEntry kTokens[] = {
    {Token::kYear, "yyyy", 4, "year, 4 digits"},
    {Token::kYearOfCentury, "yy", 2, "year, 2 digits"},
    {Token::kMonth, "mm", 2, "month"},
    {Token::kMonthAbbreviation, "mmm", 3, "month, Jan to Dec"},
    {Token::kMonthName, "mmmm", 9, "month, January to December"},
    {Token::kDay, "dd", 2, "day"},
    {Token::kWeekdayAbbreviation, "ddd", 3, "weekday, Mon to Sun"},
    {Token::kWeekdayName, "dddd", 9, "weekday, Monday to Sunday"},
    {Token::kHour, "hh", 2, "hour"},
    {Token::kMinute, "nn", 2, "minute"},
    {Token::kSecond, "ss", 2, "second"},
    {Token::kMillisecond, "zzz", 3, "millisecond"},
    {Token::kHundredth, "zz", 2, "hundredths"},
    {Token::kWeekday, "w", 1, "weekday, Monday 1"},
    {Token::kIsoWeek, "ww", 2, "ISO 8601 week, 01 to 53"},
    {Token::kIsoWeekYear, "wwww", 4, "ISO 8601 week-year, 4 digits"},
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
constexpr size_t kMaxPartSuffixLength = sizeof kParts[0].suffix - 1;

constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];
constexpr size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

// Each entry stands where its id says, so that an id indexes the table, and
// each width is its token's letters or more.
constexpr bool ids_are_positions() {
  for (size_t i = 0; i < kOptionCount; ++i) {
    if (static_cast<size_t>(kOptions[i].id) != i) return false;
  }
  for (size_t i = 0; i < kTokenCount; ++i) {
    if (static_cast<size_t>(kTokens[i].token) != i + 1) return false;
    size_t letters = 0;
    while (kTokens[i].text[letters] != '\0') ++letters;
    if (kTokens[i].width < letters) return false;
  }
  return kTokenCount + 2 == kLastToken;
}
static_assert(ids_are_positions(), "an entry out of its id's place");

#endif  // QUORVANTA_OPTION_TABLE_H_

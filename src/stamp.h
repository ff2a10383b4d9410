// The value that the batch file assigns: the time stamp yymmdd-hhnnss, a
// pattern's, ISO 8601's or wmic's shape, and the parts of the time.
#ifndef QUORVANTA_STAMP_H_
#define QUORVANTA_STAMP_H_

#include <stddef.h>
#include <stdint.h>

#include "option_table.h"

// Date and time of day, with the milliseconds, of one moment: in the
// machine's time zone with its daylight-saving rule applied (the local fields
// of a Moment), or in UTC (its UTC fields).
struct LocalDateTime {
  uint16_t year;         // for example 2024
  uint16_t month;        // 1 to 12
  uint16_t day;          // 1 to 31
  uint16_t hour;         // 0 to 23
  uint16_t minute;       // 0 to 59
  uint16_t second;       // 0 to 59
  uint16_t millisecond;  // 0 to 999
};

// The run's moment, in every form a value is made of: local time and UTC,
// the offset between them, Unix time and the age.
struct Moment {
  LocalDateTime local;
  LocalDateTime utc;
  int32_t utc_offset_minutes;  // local less UTC: +345 at +05:45
  int64_t unix_milliseconds;   // since 1970-01-01T00:00:00Z, negative before
  int64_t age_milliseconds;    // now less the moment: positive in the past
};

constexpr size_t kStampLength = 13;

// yymmdd-hhnnss in ASCII, not NUL-terminated.
struct Stamp {
  char text[kStampLength];
};

// Returns the stamp of time: every field two digits, the year modulo 100, a
// 24-hour clock. The milliseconds are dropped, never rounded into the seconds.
// Depends on nothing but its argument: no locale, time zone or setting.
Stamp format_stamp(const LocalDateTime& time);

// Bytes of the longest value, a pattern's.
constexpr size_t kMaxValueLength = 64;

enum class ValueShape : uint8_t {
  kStamp,    // yymmdd-hhnnss
  kPattern,  // the pattern with its tokens filled in
  kIso,      // 2024-03-15T09:30:05+01:00, or 2024-03-15T08:30:05Z in UTC
  kWmic,     // 20240315093005.412000+060
  kEpoch,    // Unix time in whole seconds, floored: 1710491405
  kAge,      // the age in whole seconds, toward zero
};

// What the value is made of. All zero: the stamp of local time.
struct ValueFormat {
  ValueShape shape;
  bool utc;  // UTC in place of local time.
  size_t pattern_length;
  // kPattern: bytes as written, in the batch file's code page, and each
  // token as its Token's byte.
  char pattern[kMaxValueLength];
};

struct Value {
  size_t length;
  char text[kMaxValueLength];  // Not NUL-terminated.
};

// Returns the value of format at moment: from its local fields and offset,
// or from its UTC fields with /UTC; /EPOCH and /AGE from its Unix time and
// age either way. Milliseconds are never rounded into the seconds.
Value format_value(const ValueFormat& format, const Moment& moment);

// Writes token's field of time to out: four digits of the year (its last
// four), two of the year modulo 100, of the month, day, hour, minute and
// second, three of the milliseconds, two of the hundredths, one of the ISO
// weekday, two of the ISO week and four of its year, the English names of
// the month and weekday; any other byte as it is. Returns their count.
size_t format_token(Token token, const LocalDateTime& time, char* out);

// Returns the ISO weekday of the date of time: 1 Monday to 7 Sunday, in the
// proleptic Gregorian calendar.
int iso_weekday(const LocalDateTime& time);

#endif  // QUORVANTA_STAMP_H_

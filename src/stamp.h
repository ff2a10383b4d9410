// The value that the batch file assigns: the time stamp yymmdd-hhnnss, a
// pattern's, ISO 8601's or wmic's shape, and the parts of the time.
#ifndef QUORVANTA_STAMP_H_
#define QUORVANTA_STAMP_H_

#include <stddef.h>
#include <stdint.h>

#include "option_table.h"

// Date and time of day, with the milliseconds: one reading of a clock, in the
// machine's time zone with its daylight-saving rule applied, or in UTC.
struct LocalDateTime {
  uint16_t year;         // for example 2024
  uint16_t month;        // 1 to 12
  uint16_t day;          // 1 to 31
  uint16_t hour;         // 0 to 23
  uint16_t minute;       // 0 to 59
  uint16_t second;       // 0 to 59
  uint16_t millisecond;  // 0 to 999
};

// One reading of the clock: the same moment in local time and in UTC.
struct ClockReading {
  LocalDateTime local;
  LocalDateTime utc;
  int32_t utc_offset_minutes;  // local less UTC: +345 at +05:45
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

// Returns the value of format at the moment reading holds: from its local
// fields and offset, or from its UTC fields with /UTC. Milliseconds are never
// rounded into the seconds.
Value format_value(const ValueFormat& format, const ClockReading& reading);

// Writes the digits of token's field of time to out: four of the year, two
// of the year modulo 100, of the month, day, hour, minute and second, three
// of the milliseconds, one of the ISO weekday; any other byte as it is.
// Returns their count.
size_t format_token(Token token, const LocalDateTime& time, char* out);

// Returns the ISO weekday of the date of time: 1 Monday to 7 Sunday, in the
// proleptic Gregorian calendar.
int iso_weekday(const LocalDateTime& time);

// Returns the minutes by which later is ahead of earlier, from their dates
// and times of day; the seconds and milliseconds are left out.
int32_t minutes_between(const LocalDateTime& later,
                        const LocalDateTime& earlier);

#endif  // QUORVANTA_STAMP_H_

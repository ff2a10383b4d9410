// The local time stamp yymmdd-hhnnss that the batch file assigns.
#ifndef QUORVANTA_STAMP_H_
#define QUORVANTA_STAMP_H_

#include <stddef.h>
#include <stdint.h>

// One reading of the local wall clock: the machine's time zone with its
// daylight-saving rule applied.
struct LocalDateTime {
  uint16_t year;         // for example 2024
  uint16_t month;        // 1 to 12
  uint16_t day;          // 1 to 31
  uint16_t hour;         // 0 to 23
  uint16_t minute;       // 0 to 59
  uint16_t second;       // 0 to 59
  uint16_t millisecond;  // 0 to 999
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

// Reads the local clock once and returns its stamp.
Stamp current_stamp();

#endif  // QUORVANTA_STAMP_H_

// Calendar arithmetic on day counts and Unix milliseconds, in the proleptic
// Gregorian calendar, with no system call and no table of months: what
// every moment's fields, weekday, ISO week and offsets are made of.
#ifndef QUORVANTA_CALENDAR_H_
#define QUORVANTA_CALENDAR_H_

#include <stdint.h>

#include "stamp.h"

// Milliseconds since 1970-01-01T00:00:00Z, negative before it. POSIX time:
// no leap seconds.
using UnixMilliseconds = int64_t;

constexpr int64_t kMillisecondsPerDay = 86400000;

// The first and last moments a run takes: 1601-01-01T00:00:00.000Z and
// 9999-12-31T23:59:59.999Z, the range of the Windows calendar.
constexpr UnixMilliseconds kFirstMoment = -11644473600000;
constexpr UnixMilliseconds kLastMoment = 253402300799999;
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 9999;

struct CivilDate {
  int64_t year;    // any, 0 and below included
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

// Days from 1970-01-01 to the date, negative before it (Howard Hinnant's
// days_from_civil). month 1 to 12 and day 1 to 31; a day past the month's
// last counts on into the next month.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);

// The date that is days after 1970-01-01 (civil_from_days).
CivilDate civil_from_days(int64_t days);

// The ISO weekday of the date days after 1970-01-01: 1 Monday to 7 Sunday.
int weekday_from_days(int64_t days);

// The day count of 1 to 31 (28 or 29 for February in a leap year).
unsigned last_day_of_month(int64_t year, unsigned month);

struct IsoWeek {
  int64_t year;   // The week-year: the year that holds the week's Thursday.
  unsigned week;  // 1 to 53
};

// The ISO 8601 week of the date days after 1970-01-01.
IsoWeek iso_week_from_days(int64_t days);

// Returns the date months after year-month-day (before, when negative), the
// day clamped to the last of the new month: 31 March less one month is 29
// February in a leap year.
CivilDate add_months(const CivilDate& date, int64_t months);

// The date and time of day of moment, read as UTC. The year must lie in
// 0 to 65535 (the range of LocalDateTime's fields).
LocalDateTime fields_from_milliseconds(UnixMilliseconds moment);

// The moment whose UTC date and time of day are time's fields.
UnixMilliseconds milliseconds_from_fields(const LocalDateTime& time);

// Floors value / divisor for a positive divisor: -1 ms is second -1.
int64_t floor_divide(int64_t value, int64_t divisor);

#endif  // QUORVANTA_CALENDAR_H_

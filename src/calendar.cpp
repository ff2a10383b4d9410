// Calendar arithmetic on day counts and Unix milliseconds, in the proleptic
// Gregorian calendar (Howard Hinnant's chrono-compatible date algorithms).
#include "calendar.h"

int64_t floor_divide(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return quotient - (value % divisor < 0 ? 1 : 0);
}

int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  // Years start on 1 March, so that the leap day ends them; eras are the
  // 400-year cycles of the calendar.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = floor_divide(year, 400);
  const int64_t year_of_era = year - era * 400;                   // 0 to 399
  const unsigned month_from_march = month > 2 ? month - 3 : month + 9;
  const int64_t day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
  const int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

CivilDate civil_from_days(int64_t days) {
  days += 719468;  // from 0000-03-01
  const int64_t era = floor_divide(days, 146097);
  // Within an era, 32 bits hold every count.
  const auto day_of_era = static_cast<uint32_t>(days - era * 146097);
  const uint32_t year_of_era = (day_of_era - day_of_era / 1460 +
                                day_of_era / 36524 - day_of_era / 146096) /
                               365;  // 0 to 399
  const uint32_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const uint32_t month_from_march = (5 * day_of_year + 2) / 153;  // 0 to 11
  const uint32_t month =
      month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  return CivilDate{
      year_of_era + era * 400 + (month <= 2 ? 1 : 0),
      month,
      day_of_year - (153 * month_from_march + 2) / 5 + 1,
  };
}

int weekday_from_days(int64_t days) {
  // 1970-01-01 was a Thursday, weekday 4.
  return static_cast<int>(days - floor_divide(days + 3, 7) * 7 + 3) + 1;
}

unsigned last_day_of_month(int64_t year, unsigned month) {
  if (month != 2) return 30 + ((month + (month >> 3)) & 1);
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return leap ? 29 : 28;
}

IsoWeek iso_week_from_days(int64_t days) {
  // A week belongs to the year that holds its Thursday; its number counts
  // the Thursdays of that year up to its own.
  const int64_t thursday = days - weekday_from_days(days) + 4;
  const int64_t year = civil_from_days(thursday).year;
  const int64_t first_of_year = days_from_civil(year, 1, 1);
  return IsoWeek{year,
                 static_cast<unsigned>((thursday - first_of_year) / 7 + 1)};
}

CivilDate add_months(const CivilDate& date, int64_t months) {
  const int64_t month_count = date.year * 12 + (date.month - 1) + months;
  CivilDate moved;
  moved.year = floor_divide(month_count, 12);
  moved.month = static_cast<unsigned>(month_count - moved.year * 12 + 1);
  const unsigned last = last_day_of_month(moved.year, moved.month);
  moved.day = date.day < last ? date.day : last;
  return moved;
}

LocalDateTime fields_from_milliseconds(UnixMilliseconds moment) {
  const int64_t days = floor_divide(moment, kMillisecondsPerDay);
  const auto of_day = static_cast<uint32_t>(moment - days * kMillisecondsPerDay);
  const CivilDate date = civil_from_days(days);
  const uint32_t second = of_day / 1000;
  return LocalDateTime{
      static_cast<uint16_t>(date.year),
      static_cast<uint16_t>(date.month),
      static_cast<uint16_t>(date.day),
      static_cast<uint16_t>(second / 3600),
      static_cast<uint16_t>(second / 60 % 60),
      static_cast<uint16_t>(second % 60),
      static_cast<uint16_t>(of_day % 1000),
  };
}

UnixMilliseconds milliseconds_from_fields(const LocalDateTime& time) {
  const int64_t days = days_from_civil(time.year, time.month, time.day);
  return days * kMillisecondsPerDay +
         ((time.hour * 60 + time.minute) * 60 + time.second) * int64_t{1000} +
         time.millisecond;
}

// The run's moment: its calendar date moved, and its fields. The steps that
// ask the zone are templates, in moment.h.
#include "moment.h"

bool fill_fields(UnixMilliseconds moment, int32_t zone, UnixMilliseconds now,
                 bool utc, bool only_shown, Moment* out) {
  const UnixMilliseconds clock = moment + zone * int64_t{1000};
  if (!in_range(moment) || !in_range(clock)) return false;
  if (only_shown) {
    out->local = fields_from_milliseconds(utc ? moment : clock);
    out->utc = out->local;
  } else {
    out->utc = fields_from_milliseconds(moment);
    out->local = utc ? out->utc : fields_from_milliseconds(clock);
  }
  out->utc_offset_minutes = zone / 60;
  out->unix_milliseconds = moment;
  out->age_milliseconds = now - moment;
  return true;
}

bool move_date(UnixMilliseconds* clock, int64_t months, int64_t days) {
  int64_t day = floor_divide(*clock, kMillisecondsPerDay);
  const int64_t time_of_day = *clock - day * kMillisecondsPerDay;
  if (months != 0) {
    const CivilDate date = add_months(civil_from_days(day), months);
    if (date.year < kFirstYear || date.year > kLastYear) return false;
    day = days_from_civil(date.year, date.month, date.day);
  }
  day += days;
  const int64_t year = civil_from_days(day).year;
  if (year < kFirstYear || year > kLastYear) return false;
  *clock = day * kMillisecondsPerDay + time_of_day;
  return true;
}

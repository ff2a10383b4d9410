// The run's moment: moved by /ADD:, turned from a local time into a point in
// time, and its fields.
#include "moment.h"

namespace {

bool in_range(UnixMilliseconds moment) {
  return moment >= kFirstMoment && moment <= kLastMoment;
}

}  // namespace

bool moment_of_local(const LocalDateTime& wall, OffsetAt offset_at,
                     UnixMilliseconds* moment) {
  // The offsets a day before and after hold those on both sides of any
  // change of the zone's offset near wall. A candidate is right where the
  // zone has its offset at the point in time that it gives.
  const UnixMilliseconds clock = milliseconds_from_fields(wall);
  int32_t before;
  int32_t after;
  const bool has_before = offset_at(clock - kMillisecondsPerDay, &before);
  const bool has_after = offset_at(clock + kMillisecondsPerDay, &after);
  if (!has_before && !has_after) return false;
  if (!has_before) before = after;
  if (!has_after) after = before;
  const UnixMilliseconds with_before = clock - before * int64_t{1000};
  const UnixMilliseconds with_after = clock - after * int64_t{1000};
  int32_t found;
  const bool before_holds =
      offset_at(with_before, &found) && found == before;
  const bool after_holds = offset_at(with_after, &found) && found == after;
  if (before_holds && after_holds) {
    // Twice, as the clocks go back: the first.
    *moment = with_before < with_after ? with_before : with_after;
  } else if (after_holds) {
    *moment = with_after;
  } else {
    // Skipped as the clocks go forward, or right by the offset before: the
    // offset before puts it after the change, later by the skip.
    *moment = with_before;
  }
  return true;
}

bool add_offset(const MomentOffset& offset, bool utc, OffsetAt offset_at,
                UnixMilliseconds* moment) {
  if (offset.months != 0 || offset.days != 0) {
    int32_t zone = 0;
    if (!utc && !offset_at(*moment, &zone)) return false;
    const UnixMilliseconds clock = *moment + zone * int64_t{1000};
    int64_t days = floor_divide(clock, kMillisecondsPerDay);
    const int64_t time_of_day = clock - days * kMillisecondsPerDay;
    if (offset.months != 0) {
      const CivilDate date = add_months(civil_from_days(days), offset.months);
      if (date.year < kFirstYear || date.year > kLastYear) return false;
      days = days_from_civil(date.year, date.month, date.day);
    }
    days += offset.days;
    const int64_t year = civil_from_days(days).year;
    if (year < kFirstYear || year > kLastYear) return false;
    const UnixMilliseconds moved = days * kMillisecondsPerDay + time_of_day;
    if (utc) {
      *moment = moved;
    } else if (!moment_of_local(fields_from_milliseconds(moved), offset_at,
                                moment)) {
      return false;
    }
  }
  *moment += offset.milliseconds;
  return in_range(*moment);
}

bool moment_fields(UnixMilliseconds moment, UnixMilliseconds now, bool utc,
                   OffsetAt offset_at, Moment* out) {
  if (!in_range(moment)) return false;
  int32_t zone = 0;
  if (!utc && !offset_at(moment, &zone)) return false;
  const UnixMilliseconds clock = moment + zone * int64_t{1000};
  if (!in_range(clock)) return false;
  out->utc = fields_from_milliseconds(moment);
  out->local = utc ? out->utc : fields_from_milliseconds(clock);
  out->utc_offset_minutes = zone / 60;
  out->unix_milliseconds = moment;
  out->age_milliseconds = now - moment;
  return true;
}

// The run's moment: moved by /ADD:, turned from a local time into a point in
// time, and its fields.
#include "moment.h"

namespace {

bool in_range(UnixMilliseconds moment) {
  return moment >= kFirstMoment && moment <= kLastMoment;
}

// Whether the local date of moment can lie outside the years of the range
// where its UTC date does not: no zone is a day away from UTC.
bool near_the_ends(UnixMilliseconds moment) {
  return moment < kFirstMoment + kMillisecondsPerDay ||
         moment > kLastMoment - kMillisecondsPerDay;
}

// Stores the fields of moment, zone seconds ahead of UTC in local time; with
// only_shown, those of local time alone, or with utc of UTC alone, in both.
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

// Moves the calendar date of the wall-clock time clock by months, then by
// days, keeping its time of day; false outside the years of the range.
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

}  // namespace

// moment_of_local, storing in *zone the offset at *moment where it is known
// without asking the zone once more; *zone_known tells.
bool local_to_moment(const LocalDateTime& wall, OffsetAt offset_at,
                     UnixMilliseconds* moment, int32_t* zone,
                     bool* zone_known) {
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
  *zone_known = false;
  if (before == after) {
    // No change of offset near: the usual case, which needs no more.
    *moment = clock - before * int64_t{1000};
    *zone = before;
    *zone_known = true;
    return true;
  }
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

bool moment_of_local(const LocalDateTime& wall, OffsetAt offset_at,
                     UnixMilliseconds* moment) {
  int32_t zone;
  bool zone_known;
  return local_to_moment(wall, offset_at, moment, &zone, &zone_known);
}

bool add_offset(const MomentOffset& offset, bool utc, OffsetAt offset_at,
                UnixMilliseconds* moment) {
  if (offset.months != 0 || offset.days != 0) {
    int32_t zone = 0;
    if (!utc && !offset_at(*moment, &zone)) return false;
    UnixMilliseconds clock = *moment + zone * int64_t{1000};
    if (!move_date(&clock, offset.months, offset.days)) return false;
    if (utc) {
      *moment = clock;
    } else if (!moment_of_local(fields_from_milliseconds(clock), offset_at,
                                moment)) {
      return false;
    }
  }
  *moment += offset.milliseconds;
  return in_range(*moment);
}

bool moment_fields(UnixMilliseconds moment, UnixMilliseconds now, bool utc,
                   OffsetAt offset_at, Moment* out) {
  int32_t zone = 0;
  if (!in_range(moment)) return false;
  if (!utc && !offset_at(moment, &zone)) return false;
  return fill_fields(moment, zone, now, utc, /*only_shown=*/false, out);
}

bool resolve_moment(const GivenMoment* given, UnixMilliseconds at,
                    const MomentOffset& offset, bool utc, bool needs_local,
                    UnixMilliseconds now, OffsetAt offset_at, Moment* out) {
  // zone is the offset at at, where zone_known; with utc, always 0.
  int32_t zone = 0;
  bool zone_known = utc;
  if (given != nullptr && given->local) {
    if (!local_to_moment(given->wall, offset_at, &at, &zone, &zone_known)) {
      return false;
    }
    if (utc) {
      zone = 0;
      zone_known = true;
    }
  }
  const bool calendar = offset.months != 0 || offset.days != 0;
  // The moment before /ADD: must lie in the range too, in local time where
  // the zone could take it out.
  if (!in_range(at)) return false;
  if (!zone_known && (calendar || near_the_ends(at))) {
    if (!offset_at(at, &zone)) return false;
    zone_known = true;
  }
  if (zone_known && !in_range(at + zone * int64_t{1000})) return false;
  if (calendar) {
    UnixMilliseconds clock = at + zone * int64_t{1000};
    if (!move_date(&clock, offset.months, offset.days)) return false;
    if (utc) {
      at = clock;
    } else if (!local_to_moment(fields_from_milliseconds(clock), offset_at,
                                &at, &zone, &zone_known)) {
      return false;
    }
  }
  if (offset.milliseconds != 0) {
    at += offset.milliseconds;
    zone_known = utc;
  }
  if (!in_range(at)) return false;
  if (!zone_known && (needs_local || near_the_ends(at))) {
    if (!offset_at(at, &zone)) return false;
    zone_known = true;
  }
  // Unknown, the zone is shown nowhere, and cannot take the moment out of
  // the range.
  if (!zone_known) zone = 0;
  return fill_fields(at, zone, now, utc, /*only_shown=*/true, out);
}

// The run's moment: the clock, /AT:'s moment or a file's time, moved by
// /ADD:, and its fields in local time and UTC. Portable: the zone's rules
// come from the platform, as a function.
#ifndef QUORVANTA_MOMENT_H_
#define QUORVANTA_MOMENT_H_

#include <stdint.h>

#include "calendar.h"
#include "stamp.h"

// Stores the offset of the machine's zone at the UTC moment, local less UTC
// in seconds, in *seconds; returns false where the system cannot tell (a
// moment outside its range).
using OffsetAt = bool (*)(UnixMilliseconds moment, int32_t* seconds);

// A moment as /AT: gives it: a point in time, or a wall-clock time of the
// machine's zone (no offset given), whose point in time moment_of_local finds.
struct GivenMoment {
  bool local;  // wall holds a local time; else moment a point in time.
  UnixMilliseconds moment;
  LocalDateTime wall;
};

// /ADD:'s terms, summed by the way they move the moment.
struct MomentOffset {
  int64_t months;        // 12 x Y + M: the calendar date
  int64_t days;          // 7 x W + D: the calendar date, the time kept
  int64_t milliseconds;  // 1000 x (3600 x H + 60 x N + S): elapsed time
};

// Returns through *moment the point in time whose local wall-clock time is
// wall. A time that the zone skips (spring forward) moves forward by the
// skip: 02:30 in an hour skipped at 02:00 is 03:30. A time that occurs twice
// (fall back) is the first. Returns false where offset_at can tell the
// offset neither a day before wall nor a day after it.
bool moment_of_local(const LocalDateTime& wall, OffsetAt offset_at,
                     UnixMilliseconds* moment);

// Moves *moment by offset: the months, then the days, on the calendar date
// of its wall-clock time (UTC with utc, else local through offset_at), a day
// that the new month lacks becoming its last; then the milliseconds, as
// elapsed time. Returns false where a step leaves the years kFirstYear to
// kLastYear or offset_at cannot tell.
bool add_offset(const MomentOffset& offset, bool utc, OffsetAt offset_at,
                UnixMilliseconds* moment);

// Stores the fields of moment in *out: its UTC and local date and time, the
// offset in whole minutes (toward zero), Unix time, and the age at now. With
// utc the zone is not asked, and the local fields are the UTC ones at offset
// 0. Returns false where moment lies outside the years kFirstYear to
// kLastYear in UTC, or, without utc, in local time, or offset_at cannot tell.
bool moment_fields(UnixMilliseconds moment, UnixMilliseconds now, bool utc,
                   OffsetAt offset_at, Moment* out);

// The parts of the steps above, which resolve_moment takes too.

// Whether moment lies in the range, kFirstMoment to kLastMoment.
inline bool in_range(UnixMilliseconds moment) {
  return moment >= kFirstMoment && moment <= kLastMoment;
}

// Moves the calendar date of the wall-clock time *clock (its milliseconds
// read as a date and time of day) by months, the day clamped to the new
// month's last, then by days, keeping its time of day. Returns false where a
// step leaves the years kFirstYear to kLastYear.
bool move_date(UnixMilliseconds* clock, int64_t months, int64_t days);

// Stores the fields of moment, zone seconds ahead of UTC in local time, in
// *out; with only_shown, those of local time alone (with utc, of UTC alone)
// in both its local and its utc. Returns false where moment or its local
// time leaves the range.
bool fill_fields(UnixMilliseconds moment, int32_t zone, UnixMilliseconds now,
                 bool utc, bool only_shown, Moment* out);

// Whether the local date of moment can lie outside the years of the range
// where its UTC date does not: no zone is a day away from UTC.
inline bool near_the_ends(UnixMilliseconds moment) {
  return moment < kFirstMoment + kMillisecondsPerDay ||
         moment > kLastMoment - kMillisecondsPerDay;
}

// The steps that ask the zone, over any Zone that is called as OffsetAt is:
// OffsetAt itself, as the tests give one, or an object whose call is the
// platform's own function, as the program gives it, so that the calls are
// direct ones.

// moment_of_local, storing in *zone the offset at *moment where it is known
// without asking the zone once more; *zone_known tells.
template <typename Zone>
bool local_to_moment(const LocalDateTime& wall, Zone offset_at,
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

// Makes the run's moment in *out, as moment_fields does: at, or with given a
// wall-clock time, the point in time of given->wall (moment_of_local); then
// moved by offset (add_offset). needs_local tells whether anything shows the
// local fields: where nothing does, no calendar term moves them and the
// moment lies more than a day inside the range, the zone is not asked and
// the local fields are the UTC ones. The zone is asked as few
// times as these steps allow: each answer costs the system a look-up of its
// rules. Of the fields, only those that the value shows are made: local
// time's, or with utc UTC's, and stored as both *out's local and its utc.
// Returns false where a step leaves the range or offset_at cannot tell.
template <typename Zone>
bool resolve_moment(const GivenMoment* given, UnixMilliseconds at,
                    const MomentOffset& offset, bool utc, bool needs_local,
                    UnixMilliseconds now, Zone offset_at, Moment* out) {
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

#endif  // QUORVANTA_MOMENT_H_

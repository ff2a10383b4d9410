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
bool resolve_moment(const GivenMoment* given, UnixMilliseconds at,
                    const MomentOffset& offset, bool utc, bool needs_local,
                    UnixMilliseconds now, OffsetAt offset_at, Moment* out);

#endif  // QUORVANTA_MOMENT_H_

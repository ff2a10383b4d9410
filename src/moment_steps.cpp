// The steps of the run's moment one at a time, as the tests and the fuzzer
// take them: the program takes them together, through resolve_moment, and
// links none of these.
#include "moment.h"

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

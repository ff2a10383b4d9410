// Tests of the run's moment: a local time to a point in time, /ADD:'s offset
// and the moment's fields, in zones of rules of the tests' own: half-hour
// offsets that change in spring and autumn, a change at 02:45 local, a fixed
// +05:45, an offset of whole seconds and a zone that cannot tell.
#include "moment.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

// Moments and elapsed times are counted in milliseconds, zone offsets in seconds, so an offset is
// multiplied by this before the two are added.
constexpr int64_t kSecond = 1000;
// The 64-bit type matters for products such as 999999 * kHour, about 3.6 million million, far
// beyond 32 bits.
constexpr int64_t kHour = 3600 * kSecond;

// A change of a zone's offset: from the UTC moment at on, offset seconds.
struct Change {
  // The first moment with the new offset, not the last with the old one: offset_from compares with
  // >=.
  UnixMilliseconds at;
  // Seconds to add to UTC to get local time, negative west of it: -12600 is -03:30.
  int32_t offset;
};

// Finds the offset in force at a moment: the last change at or before it wins, so the table must
// be in ascending order. For July 2024 in newfoundland the first three changes are past, and the
// third gives -9000. The array's length is deduced, so a table can grow without a count to keep in
// step.
template <size_t count>
bool offset_from(const Change (&changes)[count], int32_t first,
                 UnixMilliseconds moment, int32_t* seconds) {
  // Holds for moments before the first change, however early, so a zone also answers for the year
  // 1601.
  int32_t offset = first;
  for (const Change& change : changes) {
    // There is no early exit: a later change that has also been reached replaces the offset of an
    // earlier one.
    if (moment >= change.at) offset = change.offset;
  }
  *seconds = offset;
  return true;
}

// -03:30, and -02:30 from the second Sunday in March, 02:00 local, to the
// first Sunday in November, 02:00 local: 2023 to 2025.
bool newfoundland(UnixMilliseconds moment, int32_t* seconds) {
  // A change at 02:00 local is turned into UTC with the offset in force before it, hence the two
  // times of day: 02:00 at -03:30 is 05:30Z in March, and 02:00 at -02:30 is 04:30Z in November.
  // After the last row, -03:30 stays for good, which the rows near the year 9999 rely on.
  static const Change kChanges[] = {
      {1678599000000, -9000},   // 2023-03-12T05:30Z
      {1699158600000, -12600},  // 2023-11-05T04:30Z
      {1710048600000, -9000},   // 2024-03-10T05:30Z
      {1730608200000, -12600},  // 2024-11-03T04:30Z
      {1741498200000, -9000},   // 2025-03-09T05:30Z
      {1762057800000, -12600},  // 2025-11-02T04:30Z
  };
  // The table opens with a change to summer time, so the offset before it is the winter one.
  return offset_from(kChanges, -12600, moment, seconds);
}

// +13:45 in the southern summer, to the first Sunday in April, 03:45 local;
// +12:45 from the last Sunday in September, 02:45 local: 2023 to 2025.
bool chatham(UnixMilliseconds moment, int32_t* seconds) {
  // Both changes fall at 14:00Z on the day before the local date: 03:45 at +13:45 in April and
  // 02:45 at +12:45 in September.
  static const Change kChanges[] = {
      {1680357600000, 45900},  // 2023-04-01T14:00Z
      {1695477600000, 49500},  // 2023-09-23T14:00Z
      {1712412000000, 45900},  // 2024-04-06T14:00Z
      {1727532000000, 49500},  // 2024-09-28T14:00Z
      {1743861600000, 45900},  // 2025-04-05T14:00Z
      {1758981600000, 49500},  // 2025-09-27T14:00Z
  };
  // The table opens with a change to winter time, so here the offset before it is the summer one.
  return offset_from(kChanges, 49500, moment, seconds);
}

// A fixed +05:45, with no summer time.
bool kathmandu(UnixMilliseconds, int32_t* seconds) {
  *seconds = 5 * 3600 + 45 * 60;
  return true;
}

// An offset of whole seconds, as mean solar times had: -00:25:21.
bool dublin_mean_time(UnixMilliseconds, int32_t* seconds) {
  *seconds = -(25 * 60 + 21);
  // This is -1521 seconds, not a whole number of minutes, so code that rounds the offset to
  // minutes before using it would be 21 seconds out.
  return true;
}

// UTC as the machine's zone.
bool greenwich(UnixMilliseconds, int32_t* seconds) {
  *seconds = 0;
  return true;
}

// +01:00 where the zone can tell, up to the last second of a 32-bit time_t.
bool until_2038(UnixMilliseconds moment, int32_t* seconds) {
  // The bound itself is refused: the last moment with an answer is 2147483647999. On failure
  // *seconds is left as it was.
  if (moment >= 2147483648000) return false;  // 2038-01-19T03:14:08Z
  *seconds = 3600;
  return true;
}

// Nothing is written to *seconds, so a caller must look at the result before it uses the offset.
bool cannot_tell(UnixMilliseconds, int32_t*) { return false; }

// For a UTC step, which must not ask the zone.
bool not_asked(UnixMilliseconds, int32_t*) {
  // ADD_FAILURE marks the test as failed but does not end it, so the failure is recorded even if
  // the caller copes with the false that follows.
  ADD_FAILURE() << "the zone was asked";
  return false;
}

// The fields of "2024-03-10T02:30", "2024-03-10T01:59:59.999" and the like;
// *rest is what follows them.
LocalDateTime fields_of(const char* text, const char** rest) {
  // Seconds and milliseconds stay 0 when the text stops at the minutes.
  LocalDateTime t{};
  // Stays 0 if the scan fails before it reaches %n, so the text pointer is then not moved by a
  // garbage value.
  int used = 0;
  // %n stores how many characters were used and is not counted in the result, hence 5 and not 6.
  const int read = sscanf(text, "%4hu-%2hu-%2huT%2hu:%2hu%n", &t.year, &t.month,
                          &t.day, &t.hour, &t.minute, &used);
  EXPECT_EQ(5, read) << text;
  text += used;
  if (*text == ':') {
    // strtoul stops by itself at the point, the Z or the sign that follows the digits.
    t.second = static_cast<uint16_t>(strtoul(text + 1, nullptr, 10));
    // Steps over the colon and two digits, so seconds must be written with both.
    text += 3;
    if (*text == '.') {
      t.millisecond = static_cast<uint16_t>(strtoul(text + 1, nullptr, 10));
      // Steps over the point and three digits. The fraction is read as a plain number, so it needs
      // all three: ".4" would count as 4 ms, not 400.
      text += 4;
    }
  }
  *rest = text;
  return t;
}

// A wall-clock time with no offset, "2024-03-10T02:30".
LocalDateTime wall(const char* text) {
  const char* rest;
  const LocalDateTime t = fields_of(text, &rest);
  // A Z or an offset left over fails here, since a wall-clock time alone does not name a point in
  // time.
  EXPECT_STREQ("", rest) << text;
  return t;
}

// The point in time of "2024-03-10T06:00Z" or "2024-03-10T03:30-02:30".
UnixMilliseconds at(const char* text) {
  const char* rest;
  // The digits are first taken as if they were UTC; the offset read below then corrects them.
  const UnixMilliseconds clock =
      milliseconds_from_fields(fields_of(text, &rest));
  if (rest[0] == 'Z' && rest[1] == '\0') return clock;
  unsigned hours = 0;
  unsigned minutes = 0;
  char sign = 0;
  int used = 0;
  // The sign, hours and minutes make three conversions; used then points just past them, for the
  // check that nothing follows.
  EXPECT_EQ(3, sscanf(rest, "%c%2u:%2u%n", &sign, &hours, &minutes, &used))
      << text;
  EXPECT_TRUE((sign == '+' || sign == '-') && rest[used] == '\0') << text;
  const int64_t offset = (hours * 60 + minutes) * 60 * kSecond;
  // A clock west of UTC is behind it, so a minus sign adds: 03:30-02:30 is 06:00Z, the same point
  // as 02:30-03:30.
  return sign == '-' ? clock + offset : clock - offset;
}

// Writes all seven fields in one fixed form, so two times are equal exactly when their texts are.
// Expected texts therefore need their milliseconds, even ".000".
std::string text_of(const LocalDateTime& t) {
  char text[48];
  snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", t.year,
           t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
  return text;
}

// A point in time as UTC, for the failure messages.
std::string utc_text(UnixMilliseconds moment) {
  return text_of(fields_from_milliseconds(moment)) + "Z";
}

}  // namespace

// Both awkward cases come out as if the time were read with the offset in force before the change.
// Skipped 02:30 at -03:30 is 06:00Z, which the clock shows as 03:30 at -02:30. Doubled 01:30 at
// -02:30 is 04:00Z, the earlier of the two; at -03:30 it would be 05:00Z.
TEST(MomentOfLocal, WallClockTimeToPointInTime) {
  struct Case {
    const char* what;
    OffsetAt zone;
    const char* wall;
    // Written with its offset, because the clock alone cannot tell the two passes through a
    // doubled hour apart.
    const char* moment;
  };
  // In the until_2038 row the zone stops answering some 16 hours after the moment asked for. An
  // offset looked up a day later is therefore missing, and the conversion must still succeed with
  // the one it has.
  const Case cases[] = {
      {"winter", newfoundland, "2024-01-15T12:00", "2024-01-15T12:00-03:30"},
      {"summer", newfoundland, "2024-07-01T12:00", "2024-07-01T12:00-02:30"},
      {"the evening before the skip", newfoundland, "2024-03-09T23:00",
       "2024-03-09T23:00-03:30"},
      {"the last time before the skip", newfoundland, "2024-03-10T01:59:59.999",
       "2024-03-10T01:59:59.999-03:30"},
      {"skipped 02:00 is 03:00", newfoundland, "2024-03-10T02:00",
       "2024-03-10T03:00-02:30"},
      {"skipped 02:30 is 03:30", newfoundland, "2024-03-10T02:30",
       "2024-03-10T03:30-02:30"},
      {"the last skipped time, an hour on", newfoundland,
       "2024-03-10T02:59:59.999", "2024-03-10T03:59:59.999-02:30"},
      {"the first time after the skip", newfoundland, "2024-03-10T03:00",
       "2024-03-10T03:00-02:30"},
      {"the evening after the skip", newfoundland, "2024-03-10T23:00",
       "2024-03-10T23:00-02:30"},
      {"the last time before the doubled hour", newfoundland,
       "2024-11-03T00:59:59.999", "2024-11-03T00:59:59.999-02:30"},
      {"doubled 01:00: the first", newfoundland, "2024-11-03T01:00",
       "2024-11-03T01:00-02:30"},
      {"doubled 01:30: the first", newfoundland, "2024-11-03T01:30",
       "2024-11-03T01:30-02:30"},
      {"doubled 01:59:59.999: the first", newfoundland,
       "2024-11-03T01:59:59.999", "2024-11-03T01:59:59.999-02:30"},
      {"02:00 after the doubled hour, once", newfoundland, "2024-11-03T02:00",
       "2024-11-03T02:00-03:30"},
      {"the night after the doubled hour", newfoundland, "2024-11-04T00:30",
       "2024-11-04T00:30-03:30"},
      {"southern summer", chatham, "2024-01-01T00:00",
       "2024-01-01T00:00+13:45"},
      {"southern winter", chatham, "2024-07-01T12:00",
       "2024-07-01T12:00+12:45"},
      {"doubled 02:45 east of UTC: the first", chatham, "2024-04-07T02:45",
       "2024-04-07T02:45+13:45"},
      {"doubled 03:00 east of UTC: the first", chatham, "2024-04-07T03:00",
       "2024-04-07T03:00+13:45"},
      {"03:45 after the doubled hour", chatham, "2024-04-07T03:45",
       "2024-04-07T03:45+12:45"},
      {"the last time before the skip east of UTC", chatham,
       "2024-09-29T02:44:59.999", "2024-09-29T02:44:59.999+12:45"},
      {"skipped 03:00 east of UTC is 04:00", chatham, "2024-09-29T03:00",
       "2024-09-29T04:00+13:45"},
      {"a fixed offset", kathmandu, "2024-03-15T14:15:05.412",
       "2024-03-15T14:15:05.412+05:45"},
      {"a fixed offset, the day before in UTC", kathmandu, "2024-03-15T05:00",
       "2024-03-14T23:15Z"},
      {"local 1601 before UTC's: no range here", kathmandu, "1601-01-01T00:00",
       "1600-12-31T18:15Z"},
      {"a day before the zone's end: no offset after it", until_2038,
       "2038-01-18T12:00", "2038-01-18T11:00Z"},
      {"an offset of seconds", dublin_mean_time, "2024-01-01T00:00",
       "2024-01-01T00:25:21Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.wall);
    UnixMilliseconds moment = 0;
    // An ASSERT ends the whole test at the first failed conversion, so the rows after it are not
    // run.
    ASSERT_TRUE(moment_of_local(wall(c.wall), c.zone, &moment));
    EXPECT_EQ(at(c.moment), moment)
        << utc_text(moment) << ", expected " << utc_text(at(c.moment));
  }
}

TEST(MomentOfLocal, FailsWhereTheZoneCannotTell) {
  UnixMilliseconds moment = 0;
  EXPECT_FALSE(moment_of_local(wall("2024-03-15T09:30"), cannot_tell, &moment));
  // This time lies years past the zone's last answer, so no nearby offset can stand in, unlike the
  // row a day before the end in the test above.
  EXPECT_FALSE(moment_of_local(wall("2040-01-01T00:00"), until_2038, &moment));
}

// The order of the steps shows in the results. Months move the date, with the day cut to the
// month's length, then days are added, then the clock time becomes a point in time, and elapsed
// milliseconds come last. From 9 March 02:30, +1D lands on skipped 02:30, which becomes
// 03:30-02:30 or 06:00Z, and -1H then gives 05:00Z, which is 01:30-03:30.
TEST(MomentAddOffset, CalendarStepsOnTheWallClockThenElapsedTime) {
  struct Case {
    const char* what;
    OffsetAt zone;
    // Chooses the calendar for months and days. 2024-01-31T01:45+13:45 is still 30 January in UTC,
    // so +1M keeps the clock at 01:45 local with false and at 12:00Z with true.
    bool utc;
    const char* from;
    // Years are given as months: 1200 is 100 years.
    int64_t months;
    // Weeks are given as days. A day is a step on the calendar, not 24 hours, so it can last 23 or
    // 25 in local time.
    int64_t days;
    // Real time, added without regard to the clock: an hour after 01:30-02:30 is 01:30-03:30, the
    // same reading again.
    int64_t milliseconds;
    const char* to;
  };
  const Case cases[] = {
      {"+1H across the skip: one real hour", newfoundland, false,
       "2024-03-10T01:30-03:30", 0, 0, kHour, "2024-03-10T03:30-02:30"},
      {"+1H across the doubled hour: one real hour", newfoundland, false,
       "2024-11-03T01:30-02:30", 0, 0, kHour, "2024-11-03T01:30-03:30"},
      {"-1D across the skip keeps the wall time", newfoundland, false,
       "2024-03-10T12:00-02:30", 0, -1, 0, "2024-03-09T12:00-03:30"},
      {"+1D across the doubled hour keeps the wall time", newfoundland, false,
       "2024-11-02T12:00-02:30", 0, 1, 0, "2024-11-03T12:00-03:30"},
      {"+1W across the skip keeps the wall time", newfoundland, false,
       "2024-03-05T09:00-03:30", 0, 7, 0, "2024-03-12T09:00-02:30"},
      {"-1D in UTC is 24 hours", newfoundland, true, "2024-03-10T12:00-02:30",
       0, -1, 0, "2024-03-09T11:00-03:30"},
      {"+1D onto the skipped hour: forward by the skip", newfoundland, false,
       "2024-03-09T02:30-03:30", 0, 1, 0, "2024-03-10T03:30-02:30"},
      {"+1D onto the skipped hour, then -1H elapsed", newfoundland, false,
       "2024-03-09T02:30-03:30", 0, 1, -kHour, "2024-03-10T01:30-03:30"},
      {"-1D onto the doubled hour: the first", newfoundland, false,
       "2024-11-04T01:30-03:30", 0, -1, 0, "2024-11-03T01:30-02:30"},
      {"+1M onto the doubled hour: the first", newfoundland, false,
       "2024-10-03T01:30-02:30", 1, 0, 0, "2024-11-03T01:30-02:30"},
      {"-1M from 31 March, local: 29 February", newfoundland, false,
       "2024-03-31T12:00-02:30", -1, 0, 0, "2024-02-29T12:00-03:30"},
      {"-1M from 31 March, UTC: 29 February", newfoundland, true,
       "2024-03-31T12:00Z", -1, 0, 0, "2024-02-29T12:00Z"},
      {"+12M from 29 February: 28 February", not_asked, true,
       "2024-02-29T23:59:59.999Z", 12, 0, 0, "2025-02-28T23:59:59.999Z"},
      {"+1M on the local date, 31 January", chatham, false,
       "2024-01-31T01:45+13:45", 1, 0, 0, "2024-02-29T01:45+13:45"},
      {"+1M on the UTC date, 30 January", chatham, true,
       "2024-01-31T01:45+13:45", 1, 0, 0, "2024-02-29T12:00Z"},
      {"months, then days: 30 January +1M+1D", not_asked, true,
       "2024-01-30T00:00Z", 1, 1, 0, "2024-03-01T00:00Z"},
      {"months, then days, local", kathmandu, false, "2024-01-30T23:00+05:45",
       1, 1, 0, "2024-03-01T23:00+05:45"},
      {"+100Y from 29 February", not_asked, true, "2024-02-29T06:00Z", 1200, 0,
       0, "2124-02-29T06:00Z"},
      {"-95M", kathmandu, false, "2024-06-15T00:00+05:45", -95, 0, 0,
       "2016-07-15T00:00+05:45"},
      {"-100000D", not_asked, true, "2024-01-01T00:00Z", 0, -100000, 0,
       "1750-03-18T00:00Z"},
      {"+999999H", not_asked, true, "1970-01-01T00:00Z", 0, 0, 999999 * kHour,
       "2084-01-29T15:00Z"},
      {"-999999H-999999N-999999S", kathmandu, false, "2024-03-15T08:30:05Z", 0,
       0, -999999 * (kHour + 60 * kSecond + kSecond), "1908-03-11T17:04:26Z"},
      {"+1 ms before 1970", not_asked, true, "1969-12-31T23:59:59.999Z", 0, 0,
       1, "1970-01-01T00:00Z"},
      {"-1D at an offset of seconds", dublin_mean_time, false,
       "2024-03-01T00:25:31Z", 0, -1, 0, "2024-02-29T00:25:31Z"},
      {"nothing at the range's first moment", not_asked, true,
       "1601-01-01T00:00Z", 0, 0, 0, "1601-01-01T00:00Z"},
      {"nothing at the range's last moment", not_asked, true,
       "9999-12-31T23:59:59.999Z", 0, 0, 0, "9999-12-31T23:59:59.999Z"},
      {"+1D to the last local day", kathmandu, false, "9999-12-30T01:45+05:45",
       0, 1, 0, "9999-12-31T01:45+05:45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both input and output: add_offset starts from this value and replaces it with the result.
    UnixMilliseconds moment = at(c.from);
    ASSERT_TRUE(add_offset(MomentOffset{c.months, c.days, c.milliseconds},
                           c.utc, c.zone, &moment));
    EXPECT_EQ(at(c.to), moment)
        << utc_text(moment) << ", expected " << utc_text(at(c.to));
  }
}

// A calendar step must stay in the range on the clock it is made on and as a point in UTC. In
// kathmandu, local 10000-01-01T01:45 is still 9999-12-31T20:00Z and yet fails; in newfoundland,
// local 9999-12-31T22:00 is already 10000 in UTC and fails as well. A month step that leaves the
// range fails even if the days would bring it back.
TEST(MomentAddOffset, FailsOutsideTheYears1601To9999) {
  struct Case {
    const char* what;
    OffsetAt zone;
    bool utc;
    const char* from;
    int64_t months;
    int64_t days;
    int64_t milliseconds;
  };
  // The largest month count is 12999987, over a million years and far more than a 16-bit year can
  // hold, so the row also covers a date too large for the fields.
  const Case cases[] = {
      {"-1 ms from the first moment", not_asked, true, "1601-01-01T00:00Z", 0,
       0, -1},
      {"+1 ms from the last moment", not_asked, true,
       "9999-12-31T23:59:59.999Z", 0, 0, 1},
      {"-1D into 1600", not_asked, true, "1601-01-01T12:00Z", 0, -1, 0},
      {"-1M into 1600", not_asked, true, "1601-01-31T00:00Z", -1, 0, 0},
      {"+1D into 10000", not_asked, true, "9999-12-31T00:00Z", 0, 1, 0},
      {"+1M into 10000", not_asked, true, "9999-12-15T00:00Z", 1, 0, 0},
      {"+1M into 10000, -30D back out: the month step leaves", not_asked, true,
       "9999-12-15T00:00Z", 1, -30, 0},
      {"+9999Y", not_asked, true, "2024-03-15T00:00Z", 12 * 9999, 0, 0},
      {"the most months", not_asked, true, "2024-03-15T00:00Z",
       12 * 999999 + 999999, 0, 0},
      {"the fewest days", not_asked, true, "2024-03-15T00:00Z", 0,
       -(7 * 999999 + 999999), 0},
      {"the most elapsed time, 116 years on", not_asked, true,
       "9900-01-01T00:00Z", 0, 0, 999999 * (kHour + 60 * kSecond + kSecond)},
      {"the least elapsed time, 116 years back", kathmandu, false,
       "1700-01-01T00:00Z", 0, 0, -999999 * (kHour + 60 * kSecond + kSecond)},
      {"+1D to local 10000, UTC still 9999", kathmandu, false,
       "9999-12-31T01:45+05:45", 0, 1, 0},
      {"-1D to local 1600, UTC still 1601", newfoundland, false,
       "1601-01-01T22:00-03:30", 0, -1, 0},
      {"+1D to local 9999-12-31T22:00, UTC 10000", newfoundland, false,
       "9999-12-30T22:00-03:30", 0, 1, 0},
      {"-1D to local 1601-01-01T03:00, UTC 1600", kathmandu, false,
       "1601-01-02T03:00+05:45", 0, -1, 0},
      {"a calendar step where the zone cannot tell", cannot_tell, false,
       "2024-03-15T00:00Z", 0, 1, 0},
      {"+2Y past the zone's end", until_2038, false, "2037-06-01T00:00Z", 24, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnixMilliseconds moment = at(c.from);
    // Only the result is checked. The moment is printed on a wrong success but not compared, so
    // its value after a failure is left open.
    EXPECT_FALSE(add_offset(MomentOffset{c.months, c.days, c.milliseconds},
                            c.utc, c.zone, &moment))
        << utc_text(moment);
  }
}

// The cases above that only local time takes out of the range, in UTC.
TEST(MomentAddOffset, InUtcWhereLocalTimeLeavesTheRange) {
  struct Case {
    const char* what;
    const char* from;
    int64_t months;
    int64_t days;
    int64_t milliseconds;
    const char* to;
  };
  // 9999-12-31T01:45+05:45 is 9999-12-30T20:00Z, so a day on in UTC is still in 9999, although the
  // local clock would show 10000.
  const Case cases[] = {
      {"+1D to local 10000", "9999-12-31T01:45+05:45", 0, 1, 0,
       "9999-12-31T20:00Z"},
      {"-1D to local 1600", "1601-01-01T22:00-03:30", 0, -1, 0,
       "1601-01-01T01:30Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnixMilliseconds moment = at(c.from);
    // With not_asked as the zone, the test fails if the UTC path consults it, even when the result
    // is right.
    ASSERT_TRUE(add_offset(MomentOffset{c.months, c.days, c.milliseconds},
                           /*utc=*/true, not_asked, &moment));
    EXPECT_EQ(at(c.to), moment)
        << utc_text(moment) << ", expected " << utc_text(at(c.to));
  }
}

// One moment is expected to give both sets of fields and the offset between them. The two passes
// through 01:30 have the same local fields and differ in their UTC fields and in the offset, -150
// against -210.
TEST(MomentFields, LocalAndUtcFieldsAndOffsetMinutes) {
  struct Case {
    const char* what;
    OffsetAt zone;
    bool utc;
    const char* moment;
    // Equal to the UTC fields when utc is true, with an offset of 0.
    const char* local;
    const char* utc_fields;
    // Whole minutes, cut toward zero: -1521 seconds is -25.35 minutes and gives -25. The local
    // fields still use the exact seconds, so 00:00:00 UTC becomes 23:34:39.
    int32_t offset_minutes;
  };
  const Case cases[] = {
      {"winter at -03:30", newfoundland, false, "2024-01-15T15:30Z",
       "2024-01-15T12:00:00.000", "2024-01-15T15:30:00.000", -210},
      {"summer at -02:30", newfoundland, false, "2024-07-01T14:30:05.412Z",
       "2024-07-01T12:00:05.412", "2024-07-01T14:30:05.412", -150},
      {"the first 01:30", newfoundland, false, "2024-11-03T04:00Z",
       "2024-11-03T01:30:00.000", "2024-11-03T04:00:00.000", -150},
      {"the second 01:30", newfoundland, false, "2024-11-03T05:00Z",
       "2024-11-03T01:30:00.000", "2024-11-03T05:00:00.000", -210},
      {"the first moment of summer", newfoundland, false, "2024-03-10T05:30Z",
       "2024-03-10T03:00:00.000", "2024-03-10T05:30:00.000", -150},
      {"the last moment of winter", newfoundland, false,
       "2024-03-10T05:29:59.999Z", "2024-03-10T01:59:59.999",
       "2024-03-10T05:29:59.999", -210},
      {"southern summer: the next day", chatham, false, "2024-01-31T12:00Z",
       "2024-02-01T01:45:00.000", "2024-01-31T12:00:00.000", 825},
      {"southern winter", chatham, false, "2024-07-01T12:00Z",
       "2024-07-02T00:45:00.000", "2024-07-01T12:00:00.000", 765},
      {"a fixed offset, into the new year", kathmandu, false,
       "2024-12-31T20:00Z", "2025-01-01T01:45:00.000",
       "2024-12-31T20:00:00.000", 345},
      {"before 1970", kathmandu, false, "1969-12-31T23:59:59.999Z",
       "1970-01-01T05:44:59.999", "1969-12-31T23:59:59.999", 345},
      {"seconds west of UTC: minutes toward zero", dublin_mean_time, false,
       "2024-01-01T00:00Z", "2023-12-31T23:34:39.000",
       "2024-01-01T00:00:00.000", -25},
      {"UTC: the zone not asked", not_asked, true, "2024-07-01T14:30:05.412Z",
       "2024-07-01T14:30:05.412", "2024-07-01T14:30:05.412", 0},
      {"the first moment in UTC", not_asked, true, "1601-01-01T00:00Z",
       "1601-01-01T00:00:00.000", "1601-01-01T00:00:00.000", 0},
      {"the first moment at +05:45", kathmandu, false, "1601-01-01T00:00Z",
       "1601-01-01T05:45:00.000", "1601-01-01T00:00:00.000", 345},
      {"the last local moment at +05:45", kathmandu, false,
       "9999-12-31T18:14:59.999Z", "9999-12-31T23:59:59.999",
       "9999-12-31T18:14:59.999", 345},
      {"the last moment at -03:30", newfoundland, false,
       "9999-12-31T23:59:59.999Z", "9999-12-31T20:29:59.999",
       "9999-12-31T23:59:59.999", -210},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Moment fields{};
    // The second argument is the current time, from which the age is worked out; 0 will do, as the
    // age is not compared here.
    ASSERT_TRUE(moment_fields(at(c.moment), 0, c.utc, c.zone, &fields));
    EXPECT_EQ(c.local, text_of(fields.local));
    EXPECT_EQ(c.utc_fields, text_of(fields.utc));
    EXPECT_EQ(c.offset_minutes, fields.utc_offset_minutes);
  }
}

// The age is now minus the moment, so a moment in the future has a negative one: 1710491400000 -
// 1710491405412 is -5412.
TEST(MomentFields, UnixTimeAndAge) {
  struct Case {
    const char* what;
    UnixMilliseconds moment;
    UnixMilliseconds now;
    int64_t age;
  };
  const Case cases[] = {
      {"the epoch, a second later", 0, 1000, 1000},
      {"a moment in the future", 1710491405412, 1710491400000, -5412},
      {"a moment before 1970", -1, 1710491405412, 1710491405413},
      {"the first moment, now at 1970", kFirstMoment, 0, 11644473600000},
      {"the last moment, now at the first", kLastMoment, kFirstMoment,
       kFirstMoment - kLastMoment},
      {"now itself", -11644473599999, -11644473599999, 0},
  };
  for (const Case& c : cases) {
    // Unix time and age do not depend on the zone, so the same values are expected both ways.
    for (const bool utc : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (utc ? ", UTC" : ", local"));
      Moment fields{};
      // With an offset of 0 the local year is the UTC year, so the first and last moments stay in
      // range on the local path; another offset would push one of them out.
      ASSERT_TRUE(moment_fields(c.moment, c.now, utc, greenwich, &fields));
      EXPECT_EQ(c.moment, fields.unix_milliseconds);
      EXPECT_EQ(c.age, fields.age_milliseconds);
    }
  }
}

// The UTC time and, unless utc is true, the local time must both lie in the range. One millisecond
// before kFirstMoment is already 1601 on the clock in kathmandu and is refused for its UTC year;
// kFirstMoment at -03:30 is refused for its local year, and 3 hours 30 minutes later is the first
// moment taken there.
TEST(MomentFields, OnlyInTheYears1601To9999) {
  struct Case {
    const char* what;
    OffsetAt zone;
    bool utc;
    // Given as a number, since several rows lie a single millisecond from a bound.
    UnixMilliseconds moment;
    bool taken;
  };
  // The bound in kathmandu is tested from above: kLastMoment less 5 hours 45 minutes is the last
  // local millisecond of 9999, and the 1 added makes it local midnight of the year 10000.
  const Case cases[] = {
      {"before the first moment", not_asked, true, kFirstMoment - 1, false},
      {"the first moment", not_asked, true, kFirstMoment, true},
      {"the last moment", not_asked, true, kLastMoment, true},
      {"after the last moment", not_asked, true, kLastMoment + 1, false},
      {"before the first moment, local", kathmandu, false, kFirstMoment - 1,
       false},
      {"after the last moment, local", newfoundland, false, kLastMoment + 1,
       false},
      {"local 1600 at -03:30", newfoundland, false, kFirstMoment, false},
      {"local 1600 at -03:30, in UTC", not_asked, true, kFirstMoment, true},
      {"local 1601 at -03:30", newfoundland, false,
       kFirstMoment + 3 * kHour + 1800 * kSecond, true},
      {"local 10000 at +05:45", kathmandu, false, kLastMoment, false},
      {"local 10000 at +05:45, in UTC", not_asked, true, kLastMoment, true},
      {"local 10000 at +05:45, from its first moment", kathmandu, false,
       kLastMoment - 5 * kHour - 45 * 60 * kSecond + 1, false},
      {"the zone cannot tell", cannot_tell, false, 0, false},
      {"the zone cannot tell, in UTC", cannot_tell, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Moment fields{};
    // The result alone is compared, so these rows do not say what a refused call leaves in fields.
    EXPECT_EQ(c.taken, moment_fields(c.moment, 0, c.utc, c.zone, &fields));
  }
}

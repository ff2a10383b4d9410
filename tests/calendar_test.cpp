// Tests of the calendar: day counts, weekdays, ISO weeks, month lengths and
// months added, against a table that Python's datetime wrote
// (tests/make_calendar_cases.py), and moments to fields and back.
#include "calendar.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

namespace {

// Checks the calendar functions against rows of expected results, some from calendar_cases.inc and
// some written out in the tests, and by stepping through the days from 1601 to 9999. Most dates
// pass through the text_of overloads first, so that one comparison covers all the fields and a
// failure prints a readable date. The tests share constant tables and helpers but no changing
// state, so they can run in any order.
struct DateCase {
  int64_t year;
  unsigned month;
  unsigned day;
  int64_t days;  // from 1970-01-01
  int weekday;   // 1 Monday to 7 Sunday
  int64_t week_year;
  unsigned week;
  unsigned last_day;  // of the date's month
};

// A starting date, the months to add and the date expected. The day is given again because it can
// shrink: 31 January plus one month has to land on the last of February.
struct MonthCase {
  int64_t year;
  unsigned month;
  unsigned day;
  int64_t months;
  int64_t moved_year;
  unsigned moved_month;
  unsigned moved_day;
};

struct MillisecondCase {
  UnixMilliseconds moment;
  LocalDateTime fields;  // in UTC
};

#include "calendar_cases.inc"

// Pads the year to four digits and prints a longer one in full, as 10000-01-01. The cast is there
// because int64_t is plain long on some systems, while %lld takes long long.
std::string text_of(int64_t year, unsigned month, unsigned day) {
  char text[32];
  snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(year),
           month, day);
  return text;
}

std::string text_of(const CivilDate& date) {
  return text_of(date.year, date.month, date.day);
}

// Seven fields of at most five digits and six separators make 41 characters, so text holds
// whatever the 16-bit fields contain.
std::string text_of(const LocalDateTime& t) {
  char text[48];
  snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", t.year,
           t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
  return text;
}

}  // namespace

TEST(CalendarDays, DayCountsOfDatesAndBack) {
  for (const DateCase& c : kDateCases) {
    SCOPED_TRACE(text_of(c.year, c.month, c.day));
    EXPECT_EQ(c.days, days_from_civil(c.year, c.month, c.day));
    EXPECT_EQ(text_of(c.year, c.month, c.day),
              text_of(civil_from_days(c.days)));
  }
}

TEST(CalendarDays, IsoWeekdaysAndWeeks) {
  for (const DateCase& c : kDateCases) {
    SCOPED_TRACE(text_of(c.year, c.month, c.day));
    // Weekday and week are taken from the table's day count, not from days_from_civil, so an error
    // in that function does not show up here as well.
    EXPECT_EQ(c.weekday, weekday_from_days(c.days));
    const IsoWeek week = iso_week_from_days(c.days);
    EXPECT_EQ(c.week_year, week.year);
    EXPECT_EQ(c.week, week.week);
  }
}

TEST(CalendarDays, LastDayOfTheMonth) {
  for (const DateCase& c : kDateCases) {
    SCOPED_TRACE(text_of(c.year, c.month, c.day));
    EXPECT_EQ(c.last_day, last_day_of_month(c.year, c.month));
  }
}

// The rules that the table shows, one date each by name, so that a new table
// cannot lose them unseen.
TEST(CalendarDays, CenturiesAndYearEndWeeks) {
  struct Case {
    const char* what;
    int64_t year;
    unsigned month;
    unsigned day;
    int64_t days;
    int weekday;
    int64_t week_year;
    unsigned week;
    unsigned february;  // days of the year's February
  };
  // The values follow the order of Case's fields. The last is February of the calendar year, not
  // of the week's year: 2021-01-03 lies in a week of 2020, a leap year, yet its row says 28.
  const Case cases[] = {
      {"the range's first day", 1601, 1, 1, -134774, 1, 1601, 1, 28},
      {"1700: no leap day", 1700, 3, 1, -98556, 1, 1700, 9, 28},
      {"1900: no leap day", 1900, 3, 1, -25508, 4, 1900, 9, 28},
      {"2000: a leap day", 2000, 2, 29, 11016, 2, 2000, 9, 29},
      {"2100: no leap day", 2100, 3, 1, 47541, 1, 2100, 9, 28},
      {"a Thursday ends 2020, week 53", 2020, 12, 31, 18627, 4, 2020, 53, 29},
      {"a Sunday in 2021, week 53 of 2020", 2021, 1, 3, 18630, 7, 2020, 53, 28},
      {"a Monday in 2024, week 1 of 2025", 2024, 12, 30, 20087, 1, 2025, 1, 29},
      {"the range's last day", 9999, 12, 31, 2932896, 5, 9999, 52, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.days, days_from_civil(c.year, c.month, c.day));
    EXPECT_EQ(text_of(c.year, c.month, c.day),
              text_of(civil_from_days(c.days)));
    EXPECT_EQ(c.weekday, weekday_from_days(c.days));
    const IsoWeek week = iso_week_from_days(c.days);
    EXPECT_EQ(c.week_year, week.year);
    EXPECT_EQ(c.week, week.week);
    EXPECT_EQ(c.february, last_day_of_month(c.year, 2));
  }
}

// Between the table's rows: every day of 1601 to 9999 is the day after the
// one before it, in its date, weekday and ISO week. Week 1 starts on the
// Monday of 29 December to 4 January.
TEST(CalendarDays, EveryDayOfTheRangeFollowsTheDayBefore) {
  const int64_t first = days_from_civil(1601, 1, 1);
  const int64_t last = days_from_civil(9999, 12, 31);
  CivilDate date = civil_from_days(first);
  int weekday = weekday_from_days(first);
  IsoWeek week = iso_week_from_days(first);
  // The walk has no earlier day to check the first one against, so its date and weekday are
  // asserted outright; a wrong start would spoil each step after it.
  ASSERT_EQ("1601-01-01", text_of(date));
  ASSERT_EQ(1, weekday);
  for (int64_t days = first + 1; days <= last; ++days) {
    // The expected day is built from yesterday's checked result by simple counting. It leans on
    // last_day_of_month, so a wrong month length fails here too.
    CivilDate next = date;
    if (date.day < last_day_of_month(date.year, date.month)) {
      ++next.day;
    } else {
      next.day = 1;
      if (++next.month == 13) {
        next.month = 1;
        ++next.year;
      }
    }
    // Monday 1 gives 2, and Sunday 7 gives 7 % 7 + 1 = 1.
    const int next_weekday = weekday % 7 + 1;
    IsoWeek next_week = week;
    // The ISO week changes on Mondays alone. Other days keep yesterday's week and its year, even
    // over New Year: Friday 2021-01-01 stays in week 53 of 2020.
    if (next_weekday == 1) {
      if (next.month == 12 && next.day >= 29) {
        // A Monday this late in December opens the next year's first week: 2024-12-30 is in week 1
        // of 2025.
        next_week = IsoWeek{next.year + 1, 1};
      } else if (next.month == 1 && next.day <= 4) {
        next_week = IsoWeek{next.year, 1};
      } else {
        ++next_week.week;
      }
    }
    // When a Monday opens week 1, the week just ended must have been number 52 or 53. This has to
    // be worked out before week is overwritten below, while it still holds yesterday's.
    const bool year_of_52_or_53_weeks = next_weekday != 1 ||
                                        next_week.week != 1 ||
                                        week.week == 52 || week.week == 53;
    date = civil_from_days(days);
    weekday = weekday_from_days(days);
    week = iso_week_from_days(days);
    // Plain comparisons, with text built only on failure, because the loop runs about three
    // million times.
    if (date.year != next.year || date.month != next.month ||
        date.day != next.day ||
        days_from_civil(date.year, date.month, date.day) != days ||
        weekday != next_weekday || week.year != next_week.year ||
        week.week != next_week.week || !year_of_52_or_53_weeks) {
      ADD_FAILURE() << "day " << days << " is " << text_of(date) << ", weekday "
                    << weekday << ", week " << week.week << " of " << week.year
                    << "; expected " << text_of(next) << ", weekday "
                    << next_weekday << ", week " << next_week.week << " of "
                    << next_week.year;
      // Later expectations would be built on the wrong day, and one error could print a message
      // for each day left.
      break;
    }
  }
  // Shows that the walk reached the end of the range.
  EXPECT_EQ("9999-12-31", text_of(date));
}

TEST(CalendarAddMonths, DayClampedToTheMonthsLast) {
  for (const MonthCase& c : kMonthCases) {
    SCOPED_TRACE(text_of(c.year, c.month, c.day) + " + " +
                 std::to_string(c.months) + " months");
    // The whole date is compared, so a carry into another year is checked along with the day.
    const CivilDate moved =
        add_months(CivilDate{c.year, c.month, c.day}, c.months);
    EXPECT_EQ(text_of(c.moved_year, c.moved_month, c.moved_day),
              text_of(moved));
  }
}

TEST(CalendarMilliseconds, FieldsOfMomentsAndBack) {
  for (const MillisecondCase& c : kMillisecondCases) {
    SCOPED_TRACE(std::to_string(c.moment) + " ms");
    EXPECT_EQ(text_of(c.fields), text_of(fields_from_milliseconds(c.moment)));
    EXPECT_EQ(c.moment, milliseconds_from_fields(c.fields));
  }
}

TEST(CalendarMilliseconds, FirstAndLastMomentsOfTheRange) {
  EXPECT_EQ(-11644473600000, kFirstMoment);
  EXPECT_EQ(253402300799999, kLastMoment);
  EXPECT_EQ("1601-01-01T00:00:00.000",
            text_of(fields_from_milliseconds(kFirstMoment)));
  // One millisecond outside either limit still converts to proper fields: the limits are not
  // enforced here, and a negative moment rounds down to the day before, at .999.
  EXPECT_EQ("1600-12-31T23:59:59.999",
            text_of(fields_from_milliseconds(kFirstMoment - 1)));
  EXPECT_EQ("9999-12-31T23:59:59.999",
            text_of(fields_from_milliseconds(kLastMoment)));
  EXPECT_EQ("10000-01-01T00:00:00.000",
            text_of(fields_from_milliseconds(kLastMoment + 1)));
  EXPECT_EQ(kFirstYear, fields_from_milliseconds(kFirstMoment).year);
  EXPECT_EQ(kLastYear, fields_from_milliseconds(kLastMoment).year);
}

TEST(CalendarFloorDivide, RoundsDownForNegatives) {
  struct Case {
    int64_t value;
    int64_t divisor;
    int64_t quotient;
  };
  // C++ division rounds toward zero, so the negative rows with a remainder matter most: -1 / 1000
  // is 0 in C++ but must be -1 here. Exact quotients such as -1000 / 1000 must not drop one
  // further, and the INT64 rows catch an adjustment that overflows before dividing.
  const Case cases[] = {
      {0, 1000, 0},
      {999, 1000, 0},
      {1000, 1000, 1},
      {-1, 1000, -1},
      {-999, 1000, -1},
      {-1000, 1000, -1},
      {-1001, 1000, -2},
      {-1, kMillisecondsPerDay, -1},
      {-kMillisecondsPerDay, kMillisecondsPerDay, -1},
      {-kMillisecondsPerDay - 1, kMillisecondsPerDay, -2},
      {kFirstMoment, kMillisecondsPerDay, -134774},
      {kFirstMoment - 1, kMillisecondsPerDay, -134775},
      {-7, 7, -1},
      {-8, 7, -2},
      {-6, 7, -1},
      {-1601, 400, -5},
      {-1600, 400, -4},
      {INT64_MIN, 1, INT64_MIN},
      {INT64_MIN, 2, INT64_MIN / 2},
      {INT64_MAX, 2, INT64_MAX / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " / " + std::to_string(c.divisor));
    EXPECT_EQ(c.quotient, floor_divide(c.value, c.divisor));
  }
}

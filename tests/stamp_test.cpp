// Tests of the time stamp's form.
#include "stamp.h"

#include <gtest/gtest.h>

#include <string>

TEST(FormatStamp, TwoDigitFieldsOfTheReading) {
  struct Case {
    const char* what;
    LocalDateTime time;
    const char* stamp;
  };
  const Case cases[] = {
      {"midnight, first day of 2000",
       {2000, 1, 1, 0, 0, 0, 0},
       "000101-000000"},
      {"afternoon, 24-hour and padded",
       {2009, 7, 9, 13, 5, 9, 0},
       "090709-130509"},
      {"last millisecond does not carry",
       {2023, 12, 31, 23, 59, 59, 999},
       "231231-235959"},
      {"a 1999 year", {1999, 11, 30, 8, 0, 1, 500}, "991130-080001"},
      {"year 2100 wraps to 00", {2100, 2, 28, 12, 34, 56, 1}, "000228-123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Stamp stamp = format_stamp(c.time);
    EXPECT_EQ(c.stamp, std::string(stamp.text, kStampLength));
  }
}

// Tests of the value's forms: the stamp, the pattern's tokens, ISO 8601 and
// wmic's shape, in zones of odd offsets.
#include "stamp.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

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

namespace {

// A reading whose UTC fields are utc and whose local ones are offset minutes
// ahead, as the platform gives them.
Moment reading_at(LocalDateTime utc, int32_t offset) {
  Moment reading{utc, utc, offset, 0, 0};
  // Local fields from UTC plus the offset, by whole minutes of a day.
  int32_t minutes = utc.hour * 60 + utc.minute + offset;
  LocalDateTime& local = reading.local;
  const uint16_t days_in_month[] = {31, 28, 31, 30, 31, 30,
                                    31, 31, 30, 31, 30, 31};
  auto month_days = [&](const LocalDateTime& t) {
    const bool leap =
        (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    return days_in_month[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
  };
  if (minutes < 0) {
    minutes += 24 * 60;
    if (--local.day == 0) {
      if (--local.month == 0) {
        local.month = 12;
        --local.year;
      }
      local.day = static_cast<uint16_t>(month_days(local));
    }
  } else if (minutes >= 24 * 60) {
    minutes -= 24 * 60;
    if (++local.day > month_days(local)) {
      local.day = 1;
      if (++local.month == 13) {
        local.month = 1;
        ++local.year;
      }
    }
  }
  local.hour = static_cast<uint16_t>(minutes / 60);
  local.minute = static_cast<uint16_t>(minutes % 60);
  return reading;
}

ValueFormat format_of(ValueShape shape, bool utc) {
  ValueFormat format{};
  format.shape = shape;
  format.utc = utc;
  return format;
}

// Every token, in the compiled form, between literals.
ValueFormat every_token(bool utc) {
  ValueFormat format = format_of(ValueShape::kPattern, utc);
  const auto t = [](Token token) { return static_cast<char>(token); };
  const char pattern[] = {t(Token::kYear),          '-', t(Token::kYearOfCentury),
                          '-',                      t(Token::kMonth), '-',
                          t(Token::kDay),           ' ', t(Token::kHour),
                          ':',                      t(Token::kMinute), ':',
                          t(Token::kSecond),        '.', t(Token::kMillisecond),
                          ' ',                      'w', t(Token::kWeekday)};
  format.pattern_length = sizeof pattern;
  memcpy(format.pattern, pattern, format.pattern_length);
  return format;
}

std::string value_text(const ValueFormat& format, const Moment& r) {
  const Value value = format_value(format, r);
  EXPECT_LE(value.length, kMaxValueLength);
  return std::string(value.text, value.length);
}

}  // namespace

TEST(FormatValue, EachShapeInZonesOfOddOffsets) {
  struct Case {
    const char* zone;
    LocalDateTime utc;
    int32_t offset;
    const char* stamp;
    const char* iso;
    const char* wmic;
    const char* tokens;
  };
  const Case cases[] = {
      {"Asia/Kathmandu, +05:45",
       {2024, 3, 15, 3, 45, 5, 412},
       345,
       "240315-093005",
       "2024-03-15T09:30:05+05:45",
       "20240315093005.412000+345",
       "2024-24-03-15 09:30:05.412 w5"},
      {"America/St_Johns in winter, -03:30",
       {2024, 1, 8, 3, 0, 59, 7},
       -210,
       "240107-233059",
       "2024-01-07T23:30:59-03:30",
       "20240107233059.007000-210",
       "2024-24-01-07 23:30:59.007 w7"},
      {"America/St_Johns in summer, -02:30",
       {2024, 7, 2, 12, 0, 0, 0},
       -150,
       "240702-093000",
       "2024-07-02T09:30:00-02:30",
       "20240702093000.000000-150",
       "2024-24-07-02 09:30:00.000 w2"},
      {"Pacific/Kiritimati, +14:00, a day ahead of UTC",
       {2024, 12, 31, 10, 0, 0, 999},
       840,
       "250101-000000",
       "2025-01-01T00:00:00+14:00",
       "20250101000000.999000+840",
       "2025-25-01-01 00:00:00.999 w3"},
      {"Pacific/Pago_Pago, -11:00, a day behind",
       {2024, 3, 1, 10, 59, 30, 500},
       -660,
       "240229-235930",
       "2024-02-29T23:59:30-11:00",
       "20240229235930.500000-660",
       "2024-24-02-29 23:59:30.500 w4"},
      {"UTC",
       {2024, 3, 16, 9, 30, 5, 412},
       0,
       "240316-093005",
       "2024-03-16T09:30:05+00:00",
       "20240316093005.412000+000",
       "2024-24-03-16 09:30:05.412 w6"},
      {"the last millisecond of a year, not rounded",
       {2023, 12, 31, 23, 59, 59, 999},
       0,
       "231231-235959",
       "2023-12-31T23:59:59+00:00",
       "20231231235959.999000+000",
       "2023-23-12-31 23:59:59.999 w7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const Moment reading = reading_at(c.utc, c.offset);
    EXPECT_EQ(c.stamp,
              value_text(format_of(ValueShape::kStamp, false), reading));
    EXPECT_EQ(c.iso, value_text(format_of(ValueShape::kIso, false), reading));
    EXPECT_EQ(c.wmic, value_text(format_of(ValueShape::kWmic, false), reading));
    EXPECT_EQ(c.tokens, value_text(every_token(false), reading));
    // /UTC: the UTC fields, a zero offset, and Z for ISO 8601.
    const Moment& r = reading;
    char utc_stamp[32];
    snprintf(utc_stamp, sizeof utc_stamp, "%02d%02d%02d-%02d%02d%02d",
             c.utc.year % 100, c.utc.month, c.utc.day, c.utc.hour, c.utc.minute,
             c.utc.second);
    EXPECT_EQ(utc_stamp, value_text(format_of(ValueShape::kStamp, true), r));
    char utc_iso[32];
    snprintf(utc_iso, sizeof utc_iso, "%04d-%02d-%02dT%02d:%02d:%02dZ",
             c.utc.year, c.utc.month, c.utc.day, c.utc.hour, c.utc.minute,
             c.utc.second);
    EXPECT_EQ(utc_iso, value_text(format_of(ValueShape::kIso, true), r));
    char utc_wmic[32];
    snprintf(utc_wmic, sizeof utc_wmic, "%04d%02d%02d%02d%02d%02d.%03d000+000",
             c.utc.year, c.utc.month, c.utc.day, c.utc.hour, c.utc.minute,
             c.utc.second, c.utc.millisecond);
    EXPECT_EQ(utc_wmic, value_text(format_of(ValueShape::kWmic, true), r));
  }
}

TEST(FormatToken, DigitsOfEachField) {
  const LocalDateTime time{987, 2, 3, 4, 5, 6, 7};
  struct Case {
    Token token;
    const char* digits;
  };
  const Case cases[] = {
      {Token::kYear, "0987"}, {Token::kYearOfCentury, "87"},
      {Token::kMonth, "02"},  {Token::kDay, "03"},
      {Token::kHour, "04"},   {Token::kMinute, "05"},
      {Token::kSecond, "06"}, {Token::kMillisecond, "007"},
      {Token::kWeekday, "6"}, {Token::kHundredth, "00"},
      {Token::kIsoWeek, "05"}, {Token::kIsoWeekYear, "0987"},
      {Token::kMonthAbbreviation, "Feb"}, {Token::kMonthName, "February"},
      {Token::kWeekdayAbbreviation, "Sat"}, {Token::kWeekdayName, "Saturday"},
  };
  static_assert(sizeof cases / sizeof cases[0] == kTokenCount,
                "a case for each token");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.token));
    char out[16];
    EXPECT_EQ(c.digits, std::string(out, format_token(c.token, time, out)));
  }
}

TEST(FormatToken, NoValueWiderThanItsTokensWidth) {
  // Every month and weekday, at the last moment of a day: the widths that
  // the pattern's limit of kMaxValueLength bytes counts.
  for (const TokenEntry& entry : kTokens) {
    SCOPED_TRACE(entry.text);
    size_t widest = 0;
    for (uint16_t month = 1; month <= 12; ++month) {
      for (uint16_t day = 1; day <= 7; ++day) {
        char out[16];
        const size_t length = format_token(
            entry.token, LocalDateTime{2024, month, day, 23, 59, 59, 999},
            out);
        widest = length > widest ? length : widest;
      }
    }
    EXPECT_EQ(entry.width, widest);
  }
}

TEST(FormatToken, NamesInEnglishAndHundredthsCut) {
  struct Case {
    LocalDateTime time;
    Token token;
    const char* text;
  };
  const Case cases[] = {
      {{2024, 1, 1}, Token::kMonthName, "January"},
      {{2024, 9, 1}, Token::kMonthName, "September"},
      {{2024, 12, 1}, Token::kMonthAbbreviation, "Dec"},
      {{2024, 5, 1}, Token::kMonthAbbreviation, "May"},
      {{2024, 3, 17}, Token::kWeekdayName, "Sunday"},
      {{2024, 3, 13}, Token::kWeekdayName, "Wednesday"},
      {{2024, 3, 11}, Token::kWeekdayAbbreviation, "Mon"},
      {{2024, 3, 15, 9, 30, 5, 999}, Token::kHundredth, "99"},
      {{2024, 3, 15, 9, 30, 5, 9}, Token::kHundredth, "00"},
      {{2024, 3, 15, 9, 30, 5, 410}, Token::kHundredth, "41"},
      {{2024, 12, 30}, Token::kIsoWeek, "01"},
      {{2024, 12, 30}, Token::kIsoWeekYear, "2025"},
      {{2021, 1, 3}, Token::kIsoWeek, "53"},
      {{2021, 1, 3}, Token::kIsoWeekYear, "2020"},
      {{9999, 12, 31}, Token::kIsoWeek, "52"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[16];
    EXPECT_EQ(c.text, std::string(out, format_token(c.token, c.time, out)));
  }
}

TEST(FormatValue, UnixTimeFlooredAndAgeTowardZero) {
  struct Case {
    int64_t unix_milliseconds;
    int64_t age_milliseconds;
    const char* epoch;
    const char* age;
  };
  const Case cases[] = {
      {1710491405412, 0, "1710491405", "0"},
      {-1, 1, "-1", "0"},
      {-11644473600000, 86400999, "-11644473600", "86400"},
      {253402300799999, -1999, "253402300799", "-1"},
      {0, -86400000, "0", "-86400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epoch);
    Moment moment{};
    moment.unix_milliseconds = c.unix_milliseconds;
    moment.age_milliseconds = c.age_milliseconds;
    EXPECT_EQ(c.epoch,
              value_text(format_of(ValueShape::kEpoch, false), moment));
    EXPECT_EQ(c.age, value_text(format_of(ValueShape::kAge, true), moment));
  }
}

TEST(FormatToken, YearPastFourDigitsKeepsItsLastDigits) {
  // Windows's clock reaches the year 30827: a year's tokens take its last
  // four and last two digits, as for any other year.
  const LocalDateTime time{30827, 12, 31, 23, 59, 59, 999};
  char out[8];
  EXPECT_EQ("0827", std::string(out, format_token(Token::kYear, time, out)));
  EXPECT_EQ("27",
            std::string(out, format_token(Token::kYearOfCentury, time, out)));
  EXPECT_EQ("999",
            std::string(out, format_token(Token::kMillisecond, time, out)));
}

TEST(IsoWeekday, EachDayOfTheWeek) {
  struct Case {
    LocalDateTime date;
    int weekday;
  };
  const Case cases[] = {
      {{2024, 3, 11}, 1},  {{2024, 3, 12}, 2}, {{2024, 3, 13}, 3},
      {{2024, 3, 14}, 4},  {{2024, 3, 15}, 5}, {{2024, 3, 16}, 6},
      {{2024, 3, 17}, 7},  {{1970, 1, 1}, 4},  {{1969, 12, 31}, 3},
      {{2000, 2, 29}, 2},  {{2000, 3, 1}, 3},  {{1900, 3, 1}, 4},
      {{2100, 2, 28}, 7},  {{2100, 3, 1}, 1},  {{1601, 1, 1}, 1},
      {{2023, 12, 31}, 7}, {{2024, 1, 1}, 1},  {{30827, 12, 31}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.date.year << "-" << c.date.month << "-" << c.date.day);
    EXPECT_EQ(c.weekday, iso_weekday(c.date));
  }
}

// The value that the batch file assigns: the time stamp yymmdd-hhnnss, a
// pattern's, ISO 8601's or wmic's shape, and the parts of the time.
#include "stamp.h"

#include <string.h>

#include "byte_text.h"
#include "calendar.h"

namespace {

// Writes the last count decimal digits of value to out; returns count.
size_t put_digits(unsigned value, size_t count, char* out) {
  for (size_t i = count; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return count;
}

// Writes the two decimal digits of value, below 100, to out; returns 2. One
// multiplication in place of put_digits' two divisions.
size_t put_two_digits(unsigned value, char* out) {
  const unsigned tens = value * 103 >> 10;  // value / 10 below 179
  out[0] = static_cast<char>('0' + tens);
  out[1] = static_cast<char>('0' + (value - tens * 10));
  return 2;
}

constexpr char byte_of(Token token) { return static_cast<char>(token); }

// The shapes as patterns, each token as its byte.
constexpr char kIsoPattern[] = {
    byte_of(Token::kYear),   '-', byte_of(Token::kMonth),  '-',
    byte_of(Token::kDay),    'T', byte_of(Token::kHour),   ':',
    byte_of(Token::kMinute), ':', byte_of(Token::kSecond), byte_of(Token::kIsoOffset),
};
constexpr char kWmicPattern[] = {
    byte_of(Token::kYear),   byte_of(Token::kMonth),  byte_of(Token::kDay),
    byte_of(Token::kHour),   byte_of(Token::kMinute), byte_of(Token::kSecond),
    '.',                     byte_of(Token::kMillisecond), '0', '0', '0',
    byte_of(Token::kWmicOffset),
};
// Their widths: 19 and an offset of up to 6 for ISO, 21 and 4 for wmic.
static_assert(sizeof kIsoPattern == 12 && sizeof kWmicPattern == 12,
              "the shapes' tokens and literals");

// The English names of the months and then of the weekdays from Monday, each
// after a byte of its length, and abbreviated by its first three letters.
constexpr char kNames[] =
    "\7" "January" "\10" "February" "\5" "March" "\5" "April"
    "\3" "May" "\4" "June" "\4" "July" "\6" "August"
    "\11" "September" "\7" "October" "\10" "November" "\10" "December"
    "\6" "Monday" "\7" "Tuesday" "\11" "Wednesday" "\10" "Thursday"
    "\6" "Friday" "\10" "Saturday" "\6" "Sunday";
constexpr unsigned kFirstWeekdayName = 12;

// Writes name index of kNames, or its first three letters, to out; returns
// their count.
size_t put_name(unsigned index, bool whole, char* out) {
  const char* name = kNames;
  for (; index > 0; --index) name += *name + 1;
  const size_t count = whole ? static_cast<size_t>(*name) : 3;
  memcpy(out, name + 1, count);
  return count;
}

int64_t days_of(const LocalDateTime& time) {
  return days_from_civil(time.year, time.month, time.day);
}

// Writes the value of pattern[0, length) at time, offset minutes ahead of UTC
// (with utc, in UTC itself) to out; returns its length. One switch for each
// byte, whose cases write their digits in place: the loop of every /F:,
// /ISO and /WMIC run, and of format_token.
size_t fill_pattern(const char* pattern, size_t length,
                    const LocalDateTime& time, int32_t offset, bool utc,
                    char* out) {
  char* const start = out;
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(pattern[i]);
    if (byte > kLastToken) {
      *out++ = static_cast<char>(byte);
      continue;
    }
    // The last two digits of each field's value are written after the
    // switch, at one place: the cases pick the value and write any digits
    // before those two. Below 100 all: the year's two halves, and the fields
    // from the month to the second within the ranges of LocalDateTime.
    unsigned value;
    switch (static_cast<Token>(byte)) {
      case Token::kYear:
      case Token::kIsoWeekYear:
      case Token::kIsoWeek: {
        // The year, the ISO week's year or its week.
        unsigned year = time.year;
        if (byte != byte_of(Token::kYear)) {
          const IsoWeek week = iso_week_from_days(days_of(time));
          if (byte == byte_of(Token::kIsoWeek)) {
            value = week.week;
            break;
          }
          year = static_cast<unsigned>(week.year);
        }
        year %= 10000u;
        out += put_two_digits(year / 100, out);
        value = year % 100;
        break;
      }
      case Token::kYearOfCentury:
        value = time.year % 100u;
        break;
      case Token::kMonth:
        value = time.month;
        break;
      case Token::kDay:
        value = time.day;
        break;
      case Token::kHour:
        value = time.hour;
        break;
      case Token::kMinute:
        value = time.minute;
        break;
      case Token::kSecond:
        value = time.second;
        break;
      case Token::kMillisecond: {
        const unsigned millisecond = time.millisecond % 1000u;
        *out++ = static_cast<char>('0' + millisecond / 100);
        value = millisecond % 100;
        break;
      }
      case Token::kHundredth:
        value = time.millisecond % 1000u / 10;
        break;
      case Token::kWeekday:
        *out++ = static_cast<char>('0' + iso_weekday(time));
        continue;
      case Token::kMonthAbbreviation:
      case Token::kMonthName:
        out += put_name((time.month + 11u) % 12u,
                        byte == byte_of(Token::kMonthName), out);
        continue;
      case Token::kWeekdayAbbreviation:
      case Token::kWeekdayName:
        out += put_name(
            kFirstWeekdayName - 1 + static_cast<unsigned>(iso_weekday(time)),
            byte == byte_of(Token::kWeekdayName), out);
        continue;
      case Token::kIsoOffset:
      case Token::kWmicOffset: {
        if (utc && byte == static_cast<unsigned char>(Token::kIsoOffset)) {
          *out++ = 'Z';
          continue;
        }
        *out++ = offset < 0 ? '-' : '+';
        const auto minutes =
            static_cast<unsigned>(offset < 0 ? -offset : offset);
        if (byte == static_cast<unsigned char>(Token::kWmicOffset)) {
          out += put_digits(minutes, 3, out);
        } else {
          out += put_digits(minutes / 60, 2, out);
          *out++ = ':';
          out += put_digits(minutes % 60, 2, out);
        }
        continue;
      }
      default:
        // A byte below the tokens', which no pattern holds: as it stands.
        *out++ = static_cast<char>(byte);
        continue;
    }
    out += put_two_digits(value, out);
  }
  return static_cast<size_t>(out - start);
}

}  // namespace

Stamp format_stamp(const LocalDateTime& time) {
  // Field by field, not through fill_pattern: the value of most runs.
  Stamp stamp;
  put_two_digits(time.year % 100u, &stamp.text[0]);
  put_two_digits(time.month, &stamp.text[2]);
  put_two_digits(time.day, &stamp.text[4]);
  stamp.text[6] = '-';
  put_two_digits(time.hour, &stamp.text[7]);
  put_two_digits(time.minute, &stamp.text[9]);
  put_two_digits(time.second, &stamp.text[11]);
  return stamp;
}

size_t format_token(Token token, const LocalDateTime& time, char* out) {
  // The offsets' bytes are no token of this function's.
  if (token > Token::kIsoWeekYear) {
    out[0] = static_cast<char>(token);
    return 1;
  }
  const char pattern = static_cast<char>(token);
  return fill_pattern(&pattern, 1, time, 0, false, out);
}

Value format_value(const ValueFormat& format, const Moment& moment) {
  const char* pattern = format.pattern;
  size_t length = format.pattern_length;
  Value value;
  switch (format.shape) {
    case ValueShape::kStamp:
      value.length = kStampLength;
      memcpy(value.text,
             format_stamp(format.utc ? moment.utc : moment.local).text,
             kStampLength);
      return value;
    case ValueShape::kEpoch:
      value.length = append_decimal(
          value.text, 0, floor_divide(moment.unix_milliseconds, 1000));
      return value;
    case ValueShape::kAge:
      value.length =
          append_decimal(value.text, 0, moment.age_milliseconds / 1000);
      return value;
    case ValueShape::kPattern:
      break;
    case ValueShape::kIso:
      pattern = kIsoPattern;
      length = sizeof kIsoPattern;
      break;
    case ValueShape::kWmic:
      pattern = kWmicPattern;
      length = sizeof kWmicPattern;
      break;
  }
  value.length = fill_pattern(
      pattern, length, format.utc ? moment.utc : moment.local,
      format.utc ? 0 : moment.utc_offset_minutes, format.utc, value.text);
  return value;
}

int iso_weekday(const LocalDateTime& time) {
  return weekday_from_days(days_of(time));
}

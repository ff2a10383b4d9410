// The value that the batch file assigns: the time stamp yymmdd-hhnnss, a
// pattern's, ISO 8601's or wmic's shape, and the parts of the time.
#include "stamp.h"

#include <string.h>

namespace {

// Writes the last count decimal digits of value to out; returns count.
size_t put_digits(unsigned value, size_t count, char* out) {
  for (size_t i = count; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return count;
}

// Days from 1 January 1970 to the date of time, in the proleptic Gregorian
// calendar (Howard Hinnant's days_from_civil); negative before it.
int32_t days_since_1970(const LocalDateTime& time) {
  // Years start on 1 March, so that the leap day ends them.
  const int32_t year = time.year - (time.month <= 2 ? 1 : 0);
  const int32_t era = (year >= 0 ? year : year - 399) / 400;
  const int32_t year_of_era = year - era * 400;
  const int32_t month = time.month > 2 ? time.month - 3 : time.month + 9;
  const int32_t day_of_year = (153 * month + 2) / 5 + time.day - 1;
  const int32_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The shapes as patterns, each token as its byte.
constexpr char kIsoPattern[] = "\1-\3-\4T\5:\6:\7\12";
constexpr char kWmicPattern[] =
    "\1\3\4\5\6\7.\10"
    "000\13";

// Writes the value of pattern[0, length) at time, offset minutes ahead of UTC
// (with utc, in UTC itself) to out; returns its length.
size_t fill_pattern(const char* pattern, size_t length,
                    const LocalDateTime& time, int32_t offset, bool utc,
                    char* out) {
  size_t at = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto token = static_cast<Token>(pattern[i]);
    if (token > Token::kWmicOffset) {
      out[at++] = pattern[i];
    } else if (token == Token::kIsoOffset && utc) {
      out[at++] = 'Z';
    } else if (token == Token::kIsoOffset || token == Token::kWmicOffset) {
      out[at++] = offset < 0 ? '-' : '+';
      const auto minutes = static_cast<unsigned>(offset < 0 ? -offset : offset);
      if (token == Token::kWmicOffset) {
        at += put_digits(minutes, 3, out + at);
      } else {
        at += put_digits(minutes / 60, 2, out + at);
        out[at++] = ':';
        at += put_digits(minutes % 60, 2, out + at);
      }
    } else {
      at += format_token(token, time, out + at);
    }
  }
  return at;
}

}  // namespace

Stamp format_stamp(const LocalDateTime& time) {
  // Field by field, not through fill_pattern: the value of most runs.
  Stamp stamp;
  put_digits(time.year, 2, &stamp.text[0]);
  put_digits(time.month, 2, &stamp.text[2]);
  put_digits(time.day, 2, &stamp.text[4]);
  stamp.text[6] = '-';
  put_digits(time.hour, 2, &stamp.text[7]);
  put_digits(time.minute, 2, &stamp.text[9]);
  put_digits(time.second, 2, &stamp.text[11]);
  return stamp;
}

size_t format_token(Token token, const LocalDateTime& time, char* out) {
  switch (token) {
    case Token::kYear:
      return put_digits(time.year, 4, out);
    case Token::kYearOfCentury:
      return put_digits(time.year, 2, out);
    case Token::kMonth:
      return put_digits(time.month, 2, out);
    case Token::kDay:
      return put_digits(time.day, 2, out);
    case Token::kHour:
      return put_digits(time.hour, 2, out);
    case Token::kMinute:
      return put_digits(time.minute, 2, out);
    case Token::kSecond:
      return put_digits(time.second, 2, out);
    case Token::kMillisecond:
      return put_digits(time.millisecond, 3, out);
    case Token::kWeekday:
      return put_digits(static_cast<unsigned>(iso_weekday(time)), 1, out);
    default:
      // Not a token: a byte of the pattern as it stands.
      out[0] = static_cast<char>(token);
      return 1;
  }
}

Value format_value(const ValueFormat& format, const ClockReading& reading) {
  const char* pattern = format.pattern;
  size_t length = format.pattern_length;
  switch (format.shape) {
    case ValueShape::kStamp: {
      Value value;
      value.length = kStampLength;
      memcpy(value.text,
             format_stamp(format.utc ? reading.utc : reading.local).text,
             kStampLength);
      return value;
    }
    case ValueShape::kPattern:
      break;
    case ValueShape::kIso:
      pattern = kIsoPattern;
      length = sizeof kIsoPattern - 1;
      break;
    case ValueShape::kWmic:
      pattern = kWmicPattern;
      length = sizeof kWmicPattern - 1;
      break;
  }
  Value value;
  value.length = fill_pattern(
      pattern, length, format.utc ? reading.utc : reading.local,
      format.utc ? 0 : reading.utc_offset_minutes, format.utc, value.text);
  return value;
}

int iso_weekday(const LocalDateTime& time) {
  // 1 January 1970 was a Thursday, weekday 4.
  const int32_t days = days_since_1970(time);
  const int32_t from_monday = ((days % 7) + 7 + 3) % 7;
  return static_cast<int>(from_monday) + 1;
}

int32_t minutes_between(const LocalDateTime& later,
                        const LocalDateTime& earlier) {
  const int32_t days = days_since_1970(later) - days_since_1970(earlier);
  return (days * 24 + later.hour - earlier.hour) * 60 + later.minute -
         earlier.minute;
}

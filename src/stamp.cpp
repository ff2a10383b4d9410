// The value that the batch file assigns: the time stamp yymmdd-hhnnss, a
// pattern's, ISO 8601's or wmic's shape, and the parts of the time.
#include "stamp.h"

#include "byte_text.h"

namespace {

// Writes the last count decimal digits of value to out; returns count.
size_t put_digits(unsigned value, size_t count, char* out) {
  for (size_t i = count; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return count;
}

// Writes value modulo 100 as two digits at out[0] and out[1].
void put_two_digits(unsigned value, char* out) { put_digits(value, 2, out); }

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

// Writes the offset as a sign and hh:mm, or as a sign and three digits of
// minutes; returns the position after it.
size_t append_offset(char* out, size_t at, int32_t minutes, bool iso) {
  out[at++] = minutes < 0 ? '-' : '+';
  const auto magnitude =
      static_cast<unsigned>(minutes < 0 ? -minutes : minutes);
  if (!iso) return at + put_digits(magnitude, 3, out + at);
  at += put_digits(magnitude / 60, 2, out + at);
  out[at++] = ':';
  return at + put_digits(magnitude % 60, 2, out + at);
}

// The 14 digits of wmic's shape, before its period.
constexpr Token kWmicDigits[] = {Token::kYear, Token::kMonth,  Token::kDay,
                                 Token::kHour, Token::kMinute, Token::kSecond};

}  // namespace

Stamp format_stamp(const LocalDateTime& time) {
  Stamp stamp;
  put_two_digits(time.year, &stamp.text[0]);
  put_two_digits(time.month, &stamp.text[2]);
  put_two_digits(time.day, &stamp.text[4]);
  stamp.text[6] = '-';
  put_two_digits(time.hour, &stamp.text[7]);
  put_two_digits(time.minute, &stamp.text[9]);
  put_two_digits(time.second, &stamp.text[11]);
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
  }
  return 0;
}

Value format_value(const ValueFormat& format, const ClockReading& reading) {
  const LocalDateTime& time = format.utc ? reading.utc : reading.local;
  const int32_t offset = format.utc ? 0 : reading.utc_offset_minutes;
  Value value;
  size_t at = 0;
  char* out = value.text;
  switch (format.shape) {
    case ValueShape::kStamp:
      at = append_text(out, 0, format_stamp(time).text, kStampLength);
      break;
    case ValueShape::kPattern:
      for (size_t i = 0; i < format.pattern_length; ++i) {
        const auto byte = static_cast<unsigned char>(format.pattern[i]);
        if (byte >= 1 && byte <= kTokenCount) {
          at += format_token(static_cast<Token>(byte), time, out + at);
        } else {
          out[at++] = static_cast<char>(byte);
        }
      }
      break;
    case ValueShape::kIso:
      at += format_token(Token::kYear, time, out + at);
      out[at++] = '-';
      at += format_token(Token::kMonth, time, out + at);
      out[at++] = '-';
      at += format_token(Token::kDay, time, out + at);
      out[at++] = 'T';
      at += format_token(Token::kHour, time, out + at);
      out[at++] = ':';
      at += format_token(Token::kMinute, time, out + at);
      out[at++] = ':';
      at += format_token(Token::kSecond, time, out + at);
      if (format.utc) {
        out[at++] = 'Z';
      } else {
        at = append_offset(out, at, offset, true);
      }
      break;
    case ValueShape::kWmic:
      for (const Token token : kWmicDigits) {
        at += format_token(token, time, out + at);
      }
      out[at++] = '.';
      at += format_token(Token::kMillisecond, time, out + at);
      at = append_text(out, at, "000", 3);  // wmic's microseconds
      at = append_offset(out, at, offset, false);
      break;
  }
  value.length = at;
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

// The local time stamp yymmdd-hhnnss that the batch file assigns.
#include "stamp.h"

#include "platform.h"

namespace {

// Writes value modulo 100 as two digits at out[0] and out[1].
void put_two_digits(unsigned value, char* out) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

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

Stamp current_stamp() { return format_stamp(read_local_clock()); }

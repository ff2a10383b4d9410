# What the program prints for its usage, its help and its version, written
# out in full once for the end-to-end tests of every build (tests/e2e_test.py
# and tests/wine/wine_test.py).
import os

USAGE = (b"Usage: Quorvanta EnvVar\r\n"
         b"Quorvanta creates TMPSET.BAT, which has to be CALLed next in batch file\r\n"
         b"EnvVar is set to date/time in form yymmdd-hhnnss\r\n")

# "/?" and "--help" print the usage and then a line for each option and token.
HELP = USAGE + (
    b"/F:PATTERN  value: PATTERN, the tokens below filled in, 'text' as is"
    b"\r\n"
    b"/ISO        value: ISO 8601 with the offset, 2024-03-15T09:30:05+01:00\r\n"
    b"/WMIC       value: wmic's shape, 20240315093005.412000+060\r\n"
    b"/EPOCH      value: Unix time, seconds since 1970-01-01T00:00:00Z"
    b"\r\n"
    b"/AGE        value: seconds from the moment to now\r\n"
    b"/UTC        UTC, not local time; /ISO ends in Z\r\n"
    b"/PARTS      sets EnvVar_YEAR _MONTH _DAY _HOUR _MINUTE _SECOND _MS"
    b" _WEEKDAY too\r\n"
    b"/PRINT      value on standard output, in place of EnvVar and file\r\n"
    b"/AT:MOMENT  moment: 2024-03-15T09:30:05, 2024-03-15, @SECONDS,"
    b" wmic's shape\r\n"
    b"/FILE:PATH  moment: the last write of the file or folder PATH\r\n"
    b"/ADD:OFFSET offset of the moment: -1D, +2W-3H; units Y M W D H N S\r\n"
    b"  yyyy      year, 4 digits\r\n"
    b"  yy        year, 2 digits\r\n"
    b"  mm        month\r\n"
    b"  mmm       month, Jan to Dec\r\n"
    b"  mmmm      month, January to December\r\n"
    b"  dd        day\r\n"
    b"  ddd       weekday, Mon to Sun\r\n"
    b"  dddd      weekday, Monday to Sunday\r\n"
    b"  hh        hour\r\n"
    b"  nn        minute\r\n"
    b"  ss        second\r\n"
    b"  zzz       millisecond\r\n"
    b"  zz        hundredths\r\n"
    b"  w         weekday, Monday 1\r\n"
    b"  ww        ISO 8601 week, 01 to 53\r\n"
    b"  wwww      ISO 8601 week-year, 4 digits\r\n")

# "--version" prints this line; the build passes the project's version.
VERSION = b"quorvanta " + os.environ["QUORVANTA_VERSION"].encode() + b"\r\n"

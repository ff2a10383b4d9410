# What a run of quorvanta should give, worked out with Python's datetime,
# calendar and zoneinfo alone, for the end-to-end tests (tests/e2e_test.py):
# the moment that /ADD: makes, the years a moment may lie in, and the value
# and file of every shape, token and option. Nothing here is taken from the
# program: it is the second, independent reading of the same rules.
import calendar
import datetime
import re

UTC = datetime.timezone.utc
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=UTC)
MILLISECOND = datetime.timedelta(milliseconds=1)
FIRST_YEAR, LAST_YEAR = 1601, 9999


class OutOfRange(Exception):
    """The moment lies outside the years 1601 to 9999."""


def at_ms(ms, zone):
    """The aware datetime in zone of Unix milliseconds ms."""
    try:
        return (EPOCH + ms * MILLISECOND).astimezone(zone)
    except OverflowError:
        raise OutOfRange(ms) from None


def ms_of(moment):
    """Unix milliseconds of the aware datetime moment, its microseconds cut."""
    return (moment - EPOCH) // MILLISECOND


def ms_of_local(wall, zone):
    """Unix milliseconds of the naive wall-clock time wall in zone. A time the
    zone skips is read with the offset before the skip, so moves forward by
    it (02:30 in an hour skipped at 02:00 is 03:30); a time the zone has
    twice is the first (fold 0)."""
    return ms_of(wall.replace(tzinfo=zone, fold=0))


def local_kind(wall, zone):
    """"gap" where zone skips the naive time wall, "fold" where it has it
    twice, else None."""
    first = wall.replace(tzinfo=zone, fold=0)
    second = wall.replace(tzinfo=zone, fold=1)
    if first.utcoffset() == second.utcoffset():
        return None
    back = first.astimezone(UTC).astimezone(zone).replace(tzinfo=None)
    return "fold" if back == wall else "gap"


def check_range(ms, zone):
    """Raises OutOfRange unless ms lies in the years 1601 to 9999 in UTC and,
    where zone is not None, in zone's local time."""
    for where in (UTC, zone):
        if where is not None and not (FIRST_YEAR <= at_ms(ms, where).year
                                      <= LAST_YEAR):
            raise OutOfRange(ms)


OFFSET = re.compile(r"(?:[+-]?\d{1,6}[YMWDHNS])+", re.I)
TERM = re.compile(r"([+-]?)(\d{1,6})([YMWDHNS])", re.I)


def add_offset(ms, offset, zone):
    """ms moved by the /ADD: text offset, on the calendar of zone (UTC for
    /UTC): 12 Y + M months, then 7 W + D days, both on the wall-clock date,
    a missing day becoming the month's last, and the wall-clock time turned
    back into a point in time once; then H, N and S as elapsed time."""
    assert OFFSET.fullmatch(offset), offset
    units = dict.fromkeys("YMWDHNS", 0)
    for sign, digits, unit in TERM.findall(offset):
        units[unit.upper()] += int(sign + digits)
    months = 12 * units["Y"] + units["M"]
    days = 7 * units["W"] + units["D"]
    seconds = 3600 * units["H"] + 60 * units["N"] + units["S"]
    if months or days:
        wall = at_ms(ms, zone).replace(tzinfo=None)
        year, month = divmod(wall.year * 12 + wall.month - 1 + months, 12)
        if not 1 <= year <= 9999:
            raise OutOfRange(year)
        day = min(wall.day, calendar.monthrange(year, month + 1)[1])
        try:
            wall = (wall.replace(year=year, month=month + 1, day=day) +
                    datetime.timedelta(days=days))
        except OverflowError:
            raise OutOfRange(year) from None
        ms = ms_of_local(wall, zone)
    return ms + 1000 * seconds


def moved(ms, offset, zone, utc):
    """The run's moment: ms, checked, moved by offset (None: no /ADD:) on
    zone's or UTC's calendar, checked again; OutOfRange where it is
    refused."""
    check_range(ms, None if utc else zone)
    if offset is None:
        return ms
    ms = add_offset(ms, offset, UTC if utc else zone)
    check_range(ms, None if utc else zone)
    return ms


def toward_zero(milliseconds):
    """Whole seconds of milliseconds, cut toward zero."""
    seconds = abs(milliseconds) // 1000
    return seconds if milliseconds >= 0 else -seconds


# A pattern's pieces: two quotes (one quote, outside quoted text), quoted
# text, a run of one letter, any other character.
PIECES = re.compile(r"''|'(?:[^']|'')*'|y+|m+|d+|h+|n+|s+|z+|w+|.",
                    re.I | re.S)


def token_values(moment):
    """The text of each token at the aware datetime moment. The names come
    from strftime in the C locale, which Python leaves in place."""
    ms = moment.microsecond // 1000
    week = moment.isocalendar()
    return {"yyyy": "%04d" % moment.year, "yy": "%02d" % (moment.year % 100),
            "mm": "%02d" % moment.month, "mmm": moment.strftime("%b"),
            "mmmm": moment.strftime("%B"), "dd": "%02d" % moment.day,
            "ddd": moment.strftime("%a"), "dddd": moment.strftime("%A"),
            "hh": "%02d" % moment.hour, "nn": "%02d" % moment.minute,
            "ss": "%02d" % moment.second, "zzz": "%03d" % ms,
            "zz": "%02d" % (ms // 10), "w": "%d" % moment.isoweekday(),
            "ww": "%02d" % week.week, "wwww": "%04d" % week.year}


def filled(pattern, moment):
    """The pattern with its tokens filled in at moment and its quoted text
    as written, as bytes; ValueError for a pattern the program refuses."""
    values = token_values(moment)
    out = ""
    for piece in PIECES.findall(pattern):
        if piece == "''":
            out += "'"
        elif piece.startswith("'") and len(piece) > 1:
            out += piece[1:-1].replace("''", "'")
        elif piece == "'":
            raise ValueError("a quote not closed in %r" % pattern)
        elif piece.lower() in values:
            out += values[piece.lower()]
        elif piece[0].lower() in "ymdhnszw":
            raise ValueError("%r is no token" % piece)
        else:
            out += piece
    return out.encode()


def offset_minutes(moment):
    seconds = int(moment.utcoffset().total_seconds())
    return seconds // 60 if seconds >= 0 else -(-seconds // 60)


def expected_value(options, moment, now_ms):
    """The value that options (upper-cased, /F:'s pattern as given) give at
    the aware datetime moment, with the clock at now_ms."""
    utc = "/UTC" in options
    if utc:
        moment = moment.astimezone(UTC)
    if "/EPOCH" in options:
        return b"%d" % (ms_of(moment) // 1000)
    if "/AGE" in options:
        return b"%d" % toward_zero(now_ms - ms_of(moment))
    offset = offset_minutes(moment)
    sign = "-" if offset < 0 else "+"
    if "/ISO" in options:
        return (moment.strftime("%Y-%m-%dT%H:%M:%S") +
                ("Z" if utc else "%s%02d:%02d" % (sign, abs(offset) // 60,
                                                  abs(offset) % 60))).encode()
    if "/WMIC" in options:
        return (moment.strftime("%Y%m%d%H%M%S") +
                ".%03d000%s%03d" % (moment.microsecond // 1000, sign,
                                    abs(offset))).encode()
    for option in options:
        if option.startswith("/F:"):
            return filled(option[3:], moment)
    return moment.strftime("%y%m%d-%H%M%S").encode()


PARTS = (("YEAR", "yyyy"), ("MONTH", "mm"), ("DAY", "dd"), ("HOUR", "hh"),
         ("MINUTE", "nn"), ("SECOND", "ss"), ("MS", "zzz"), ("WEEKDAY", "w"))


def expected_output(args, moment, now_ms=None):
    """(standard output, TMPSET.BAT's bytes or None) of a run with args whose
    moment is the aware datetime moment, with the clock at now_ms (the
    moment itself when None). The moment options are the caller's to work
    out; here they only stand among the arguments."""
    if now_ms is None:
        now_ms = ms_of(moment)
    options = ["/F:" + arg[3:] if arg[:3].upper() == "/F:" else arg.upper()
               for arg in args if arg.startswith("/")]
    value = expected_value(options, moment, now_ms)
    if "/PRINT" in options:
        return value + b"\r\n", None
    name = [a for a in args if not a.startswith("/")][0].encode()
    content = b"SET " + name + b"=" + value + b"\r\n"
    if "/PARTS" in options:
        parts = token_values(moment.astimezone(UTC) if "/UTC" in options
                             else moment)
        for suffix, token in PARTS:
            content += b"SET %s_%s=%s\r\n" % (name, suffix.encode(),
                                              parts[token].encode())
    return b"", content

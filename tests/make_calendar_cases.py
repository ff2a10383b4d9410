#!/usr/bin/env python3
"""Writes tests/calendar_cases.inc, the calendar test's table of dates, of
months added and of moments, from Python's own datetime and calendar modules:
the day counts by date.toordinal(), the ISO weeks by date.isocalendar(), the
month's last day by calendar.monthrange(), the moments by timedelta. Months
are added one at a time, and a day that the new month lacks is stepped back
until datetime takes the date. Run it again only to change the cases; the
file it writes is kept in the repository.

Usage: make_calendar_cases.py [OUTPUT]  (default: calendar_cases.inc beside it)
"""

import calendar
import datetime
import pathlib
import random
import sys

EPOCH = datetime.date(1970, 1, 1)
FIRST = datetime.date(1601, 1, 1)
LAST = datetime.date(9999, 12, 31)


def fixed_dates():
    """The dates where a calendar goes wrong, one list per reason."""
    dates = [FIRST, datetime.date(1601, 12, 31), datetime.date(1602, 1, 1),
             datetime.date(1969, 12, 31), EPOCH, datetime.date(1970, 1, 2),
             LAST]
    # Century rules: 1700, 1800, 1900 and 2100 have no 29 February; 2000 and
    # 2400 have.
    for year in (1700, 1800, 1900, 2000, 2100, 2400, 9600):
        dates.append(datetime.date(year - 1, 12, 31))
        dates.append(datetime.date(year, 1, 1))
        dates.append(datetime.date(year, 2, 28))
        if calendar.isleap(year):
            dates.append(datetime.date(year, 2, 29))
        dates.append(datetime.date(year, 3, 1))
        dates.append(datetime.date(year, 12, 31))
    # 29 February of ordinary leap years, the range's first and last.
    for year in (1604, 1996, 2024, 9996):
        dates.append(datetime.date(year, 2, 28))
        dates.append(datetime.date(year, 2, 29))
        dates.append(datetime.date(year, 3, 1))
    dates.append(datetime.date(2023, 2, 28))
    dates.append(datetime.date(2023, 3, 1))
    # Every month's end of a common and of a leap year, and the next day.
    for year in (2023, 2024):
        for month in range(1, 13):
            days = calendar.monthrange(year, month)[1]
            last = datetime.date(year, month, days)
            dates.append(last)
            dates.append(last + datetime.timedelta(days=1))
    # ISO weeks at the ends of years: 28 December to 4 January, where a week
    # may belong to either year, and the week 53s.
    for year in (1601, 2015, 2019, 2020, 2021, 2024, 2025, 2026, 9998):
        day = datetime.date(year, 12, 28)
        while day <= datetime.date(year + 1, 1, 4):
            dates.append(day)
            day += datetime.timedelta(days=1)
    for day in range(25, 31):
        dates.append(datetime.date(9999, 12, day))
    dates.append(datetime.date(1601, 1, 7))
    dates.append(datetime.date(1601, 1, 8))
    return dates


def spread_dates(rng, count):
    """count dates drawn evenly over 1601..9999, one from each slice."""
    first, last = FIRST.toordinal(), LAST.toordinal()
    width = (last - first + 1) / count
    return [datetime.date.fromordinal(
                first + int(i * width) + rng.randrange(int(width)))
            for i in range(count)]


def date_row(date):
    iso_year, iso_week, iso_weekday = date.isocalendar()
    days = date.toordinal() - EPOCH.toordinal()
    last = calendar.monthrange(date.year, date.month)[1]
    return "    {%d, %d, %d, %d, %d, %d, %d, %d}," % (
        date.year, date.month, date.day, days, iso_weekday, iso_year,
        iso_week, last)


def valid(year, month, day):
    try:
        datetime.date(year, month, day)
        return True
    except ValueError:
        return False


def add_months(date, months):
    """The date months after date, the day stepped back into a short month."""
    year, month = date.year, date.month
    step = 1 if months > 0 else -1
    for _ in range(abs(months)):
        month += step
        if month == 13:
            year, month = year + 1, 1
        elif month == 0:
            year, month = year - 1, 12
    day = date.day
    while not valid(year, month, day):
        day -= 1
    return datetime.date(year, month, day)


def fixed_month_cases():
    d = datetime.date
    whole_range = (9999 - 1601) * 12 + 11
    return [
        (d(2024, 3, 31), -1), (d(2024, 2, 29), 12), (d(2024, 2, 29), 48),
        (d(2024, 2, 29), -12), (d(2024, 2, 29), 0), (d(2024, 1, 31), 1),
        (d(2023, 1, 31), 1), (d(1900, 1, 31), 1), (d(2000, 1, 31), 1),
        (d(2100, 3, 31), -1), (d(2400, 3, 31), -1), (d(2024, 5, 31), 1),
        (d(2024, 8, 31), 1), (d(2024, 7, 31), 1), (d(2024, 10, 31), -1),
        (d(2024, 12, 31), 1), (d(2024, 12, 31), 2), (d(2024, 1, 15), -1),
        (d(2024, 1, 31), -1), (d(2024, 1, 31), -11), (d(2024, 1, 31), -13),
        (d(2024, 12, 31), -12), (d(2024, 12, 31), -24), (d(2024, 3, 30), -1),
        (d(2024, 3, 29), -1), (d(2024, 3, 28), -1), (d(2023, 3, 29), -1),
        (d(2024, 8, 31), 6), (d(2024, 8, 31), -6), (d(2096, 2, 29), 48),
        (d(2024, 2, 29), 1200), (d(2024, 2, 29), -1200), (d(2024, 6, 15), 95),
        (d(2024, 6, 15), -95), (FIRST, whole_range), (LAST, -whole_range),
        (d(1601, 1, 31), 1), (d(9999, 12, 31), -1), (d(1601, 3, 31), -1),
        (d(1602, 1, 1), -12), (d(9998, 12, 31), 12), (d(5000, 5, 31), 49999),
        (d(5000, 5, 31), -40000),
    ]


def spread_month_cases(rng, count):
    cases = []
    while len(cases) < count:
        date = datetime.date.fromordinal(
            rng.randrange(FIRST.toordinal(), LAST.toordinal() + 1))
        if rng.random() < 0.5:  # a month's last day, to be clamped
            date = date.replace(
                day=calendar.monthrange(date.year, date.month)[1])
        months = rng.choice((rng.randint(-30, 30),
                             rng.randint(-90000, 90000)))
        moved = date.year * 12 + date.month - 1 + months
        if FIRST.year * 12 <= moved <= LAST.year * 12 + 11:
            cases.append((date, months))
    return cases


def month_row(date, months):
    moved = add_months(date, months)
    return "    {%d, %d, %d, %d, %d, %d, %d}," % (
        date.year, date.month, date.day, months, moved.year, moved.month,
        moved.day)


UNIX_EPOCH = datetime.datetime(1970, 1, 1)
FIRST_MOMENT = -11644473600000
LAST_MOMENT = 253402300799999


def moment_row(milliseconds):
    t = UNIX_EPOCH + datetime.timedelta(milliseconds=milliseconds)
    return "    {%d, {%d, %d, %d, %d, %d, %d, %d}}," % (
        milliseconds, t.year, t.month, t.day, t.hour, t.minute, t.second,
        t.microsecond // 1000)


def moments(rng, count):
    day = 86400000
    fixed = [0, 1, -1, 999, -999, -1000, -1001, 59999, -60000, -60001,
             day - 1, day, -day, -day - 1, -day + 1, 1710491405412,
             -1710491405412, 951782400000, 951868799999, 4107542400000,
             -2203891200001, FIRST_MOMENT, FIRST_MOMENT + 1,
             FIRST_MOMENT + day - 1, LAST_MOMENT, LAST_MOMENT - 1,
             LAST_MOMENT - day + 1]
    # Half before 1970: most of the range lies after it.
    return (fixed +
            [rng.randint(FIRST_MOMENT, -1) for _ in range(count // 2)] +
            [rng.randint(0, LAST_MOMENT) for _ in range(count - count // 2)])


def main():
    out = (pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else
           pathlib.Path(__file__).with_name("calendar_cases.inc"))
    rng = random.Random(20240315)
    dates = sorted(set(fixed_dates()) | set(spread_dates(rng, 200)))
    month_cases = fixed_month_cases() + spread_month_cases(rng, 60)
    lines = [
        "// Written by tests/make_calendar_cases.py from Python's datetime;"
        " do not edit.",
        "// {year, month, day, days from 1970-01-01, ISO weekday, ISO"
        " week-year, week,",
        "//  last day of the month}",
        "const DateCase kDateCases[] = {",
    ]
    lines += [date_row(date) for date in dates]
    lines += [
        "};",
        "",
        "// {year, month, day, months added, year, month, day}",
        "const MonthCase kMonthCases[] = {",
    ]
    lines += [month_row(date, months) for date, months in month_cases]
    lines += [
        "};",
        "",
        "// {Unix milliseconds, {year, month, day, hour, minute, second,"
        " millisecond}}",
        "const MillisecondCase kMillisecondCases[] = {",
    ]
    lines += [moment_row(ms) for ms in moments(rng, 40)]
    lines += ["};", ""]
    out.write_text("\n".join(lines))


if __name__ == "__main__":
    main()

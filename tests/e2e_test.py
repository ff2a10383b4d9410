#!/usr/bin/env python3
"""Runs the built quorvanta in fresh temporary directories and compares its
exit status, standard output, standard error and TMPSET.BAT byte for byte,
against what tests/e2e_expected.py works out with Python's datetime and
zoneinfo.

Usage: e2e_test.py PATH_TO_QUORVANTA [unittest options, such as a class]

The environment variable QUORVANTA_VERSION holds the version the program
should report. CTest runs each class as a test of its own, side by side;
the classes of PinnedClockTestCase pin the clock with faketime, which needs
a dynamically linked program.
"""

import datetime
import fcntl
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zoneinfo

import pinned_clock
from e2e_expected import (EPOCH, UTC, OutOfRange, add_offset, at_ms,
                          expected_output, local_kind, moved, ms_of,
                          ms_of_local)
from program_output import HELP, USAGE, VERSION

EXE = ""

# Root ignores permission bits, so the cases about them run the program as
# this unprivileged user.
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

D = datetime.datetime
ST_JOHNS = zoneinfo.ZoneInfo("America/St_Johns")
KATHMANDU = zoneinfo.ZoneInfo("Asia/Kathmandu")

# 1601-01-01T00:00:00.000Z and 9999-12-31T23:59:59.999Z.
FIRST_MS = ms_of(D(1601, 1, 1, tzinfo=UTC))
LAST_MS = ms_of(D(9999, 12, 31, 23, 59, 59, 999000, tzinfo=UTC))

OUT_OF_RANGE = b"the moment lies outside the years 1601 to 9999"
KEPT = b"SET KEEP=240315-093005\r\n"
# What the refusal of letters that are no token ends with.
NO_TOKEN = (b" is no token: yyyy yy mm mmm mmmm dd ddd dddd hh nn ss zzz zz"
            b" w ww wwww")


def moved_or_none(ms, add, zone, utc):
    """The aware datetime of the run's moment (see e2e_expected.moved), in
    UTC with utc, else in zone; None where it is refused."""
    try:
        return at_ms(moved(ms, add, zone, utc), UTC if utc else zone)
    except OutOfRange:
        return None


def offset(hours, minutes=0):
    return datetime.timezone(datetime.timedelta(hours=hours, minutes=minutes))


def report(message, module=b"quorvanta"):
    """The failure report's pattern, with the location left open."""
    return re.compile(b"Exception EInOutError in module " + re.escape(module) +
                      b" at ([0-9A-F]{8})\\.\r\n" + re.escape(message) +
                      b"\r\n\r\n\\Z")


class Run:
    def __init__(self, completed):
        self.status = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr


def run(args, cwd, exe=None, stdout=subprocess.PIPE, env=None, prefix=()):
    completed = subprocess.run([*prefix, exe or EXE, *args], cwd=cwd,
                               stdout=stdout, stderr=subprocess.PIPE,
                               env=env or {"TZ": "UTC"})
    return Run(completed)


class TempDirTestCase(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        self.bat = os.path.join(self.dir, "TMPSET.BAT")

    def write_bat(self, content):
        with open(self.bat, "wb") as f:
            f.write(content)

    def read_bat(self):
        with open(self.bat, "rb") as f:
            return f.read()

    def remove_bat(self):
        if os.path.exists(self.bat):
            os.remove(self.bat)

    def assert_failure(self, result, message, module=b"quorvanta"):
        """Status 1, nothing on standard output, the report on standard error;
        returns the location it printed."""
        self.assertEqual(1, result.status)
        self.assertEqual(b"", result.out)
        match = report(message, module).match(result.err)
        self.assertIsNotNone(match, result.err)
        return match.group(1)

    def assert_refused(self, runner, message):
        """runner() refuses with message, with no TMPSET.BAT and over an
        existing one: status 1, nothing on standard output, the one line on
        standard error, no file made and the existing one's bytes kept."""
        for existing in (None, KEPT):
            with self.subTest(existing=existing):
                if existing is None:
                    self.remove_bat()
                else:
                    self.write_bat(existing)
                result = runner()
                self.assertEqual(
                    (1, b"", b"Quorvanta: " + message + b"\r\n"),
                    (result.status, result.out, result.err))
                if existing is None:
                    self.assertFalse(os.path.exists(self.bat))
                else:
                    self.assertEqual(existing, self.read_bat())

    def assert_run(self, runner, args, moment, now_ms=None):
        """runner() gives what args give at the aware datetime moment, with
        the clock at now_ms."""
        self.remove_bat()
        result = runner()
        out, content = expected_output(args, moment, now_ms)
        self.assertEqual((0, out, b""),
                         (result.status, result.out, result.err))
        if content is None:
            self.assertFalse(os.path.exists(self.bat))
        else:
            self.assertEqual(content, self.read_bat())


class PinnedClockTestCase(TempDirTestCase):
    """Runs the program with its clock pinned by libfaketime
    (tests/pinned_clock.py), which works by a library preloaded into a
    dynamically linked program: where it cannot (a statically linked one
    loads no preloaded library) the class is skipped, and the runs on the
    real clock and /AT: cover the rest."""

    @classmethod
    def setUpClass(cls):
        cls.clock = pinned_clock.PinnedClock()
        cls.clock.start()
        cls.addClassCleanup(cls.clock.close)
        # Skipped only where the program read the real clock: any other
        # fault is the tests' to find.
        pinned = ms_of(D(2001, 2, 3, 4, 5, 6, 789000, tzinfo=UTC))
        before = int(time.time())
        probe = cls.pinned_run(["/PRINT", "/EPOCH"], "UTC", pinned,
                               tempfile.gettempdir())
        after = int(time.time())
        if re.fullmatch(rb"\d+\r\n", probe.out) and (
                before <= int(probe.out) <= after):
            raise unittest.SkipTest(
                "libfaketime cannot pin this program's clock (a statically "
                "linked program loads no preloaded library)")

    @classmethod
    def pinned_run(cls, args, zone, clock, cwd, exe=None):
        """Runs args in zone with the clock stopped at clock: Unix
        milliseconds, or Unix time as libfaketime reads it
        ("1710491405.9996")."""
        # A sanitizer build would refuse a library preloaded before its own;
        # and libfaketime would give every file the pinned time.
        env = {"TZ": zone, "ASAN_OPTIONS": "verify_asan_link_order=0",
               "NO_FAKE_STAT": "1"}
        if isinstance(clock, str):
            return run(args, cwd, exe=exe,
                       env=cls.clock.environment(clock, env))
        # Half a millisecond more, as the fraction is read as a binary
        # float: .789 could read as .788999.
        env = cls.clock.environment("%d.%03d5" % divmod(clock, 1000), env)
        if clock < 0:
            # Before 1970 libfaketime takes no Unix time: a negative one is
            # an offset from the real clock. It takes the local time.
            local = at_ms(clock, zoneinfo.ZoneInfo(zone))
            env["FAKETIME_FMT"] = "%Y-%m-%d %H:%M:%S"
            env["FAKETIME"] = local.strftime("%Y-%m-%d %H:%M:%S") + (
                ".%03d5" % (local.microsecond // 1000))
        return run(args, cwd, exe=exe, env=env)


class Usage(TempDirTestCase):
    # "/?" and "--help" ask for the usage, "--version" for the version, each
    # with or without the blanks SET would skip.
    # Without an argument, the three lines alone.
    CASES = [
        ([], 1, USAGE), ([""], 1, USAGE), (["", ""], 1, USAGE),
        (["/?"], 1, HELP), (["  /?"], 1, HELP), (["", "/?", "X"], 1, HELP),
        (["--help"], 1, HELP), (["  --help"], 1, HELP),
        (["--help", "X"], 1, HELP),
        (["--version"], 0, VERSION), (["  --version"], 0, VERSION),
        (["", "--version", "X"], 0, VERSION),
        # In the name's place, after options.
        (["/ISO", "/?"], 1, HELP), (["/PRINT", "--help"], 1, HELP),
        (["/UTC", "--version"], 0, VERSION),
    ]

    def test_without_a_name_prints_usage_and_leaves_no_file(self):
        for args, status, out in self.CASES:
            with self.subTest(args=args):
                result = run(args, self.dir)
                self.assertEqual((status, out, b""),
                                 (result.status, result.out, result.err))
                self.assertFalse(os.path.exists(self.bat))

    def test_usage_leaves_an_existing_file_alone(self):
        self.write_bat(b"old content\r\n")
        for args, status, _ in self.CASES:
            with self.subTest(args=args):
                self.assertEqual(status, run(args, self.dir).status)
                self.assertEqual(b"old content\r\n", self.read_bat())


class BatchFile(TempDirTestCase):
    def run_and_read(self, args, tz="UTC"):
        """Runs with args and returns the file's line without its stamp,
        after checking the stamp against the clock of zone tz."""
        before = int(time.time())
        result = run(args, self.dir, env={"TZ": tz})
        after = int(time.time())
        self.assertEqual((0, b"", b""), (result.status, result.out, result.err))
        content = self.read_bat()
        match = re.fullmatch(rb"(SET .*=)(\d{6}-\d{6})\r\n", content, re.S)
        self.assertIsNotNone(match, content)
        zone = zoneinfo.ZoneInfo(tz)
        allowed = {datetime.datetime.fromtimestamp(s, zone)
                   .strftime("%y%m%d-%H%M%S").encode()
                   for s in range(before, after + 1)}
        self.assertIn(match.group(2), allowed)
        return match.group(1)

    def test_stamp_is_local_time_of_the_zone(self):
        # Offsets of 5:45 and -3:30 (or -2:30 in summer) catch a UTC or
        # whole-hour mistake.
        for tz in ("UTC", "Asia/Kathmandu", "America/St_Johns"):
            with self.subTest(tz=tz):
                self.assertEqual(b"SET BUILDSTAMP=",
                                 self.run_and_read(["BUILDSTAMP"], tz))
                self.assertEqual(30, len(self.read_bat()))

    def test_name_selection(self):
        name45 = "N" * 40 + "CUTME"
        cases = [
            (["BUILDSTAMP", "SECOND"], b"SET BUILDSTAMP="),
            (["", "AFTER_EMPTY"], b"SET AFTER_EMPTY="),
            (["MY VAR"], b"SET MY VAR="),
            (["A=B"], b"SET A=B="),
            # Only "--help" and "--version" alone are options.
            (["--helpX"], b"SET --helpX="),
            (["-h"], b"SET -h="),
            (["--HELP"], b"SET --HELP="),
            (["--version "], b"SET --version ="),
            ([name45], b"SET " + b"N" * 40 + b"="),
            # The cut keeps whole UTF-8 characters: e acute at bytes 40 and
            # 41 is left out, one ending at byte 40 is kept.
            ([b"N" * 39 + "\u00e9".encode()], b"SET " + b"N" * 39 + b"="),
            ([b"N" * 38 + "\u00e9X".encode()],
             b"SET " + b"N" * 38 + b"\xc3\xa9="),
            ([b"N" * 37 + "\U0001F600".encode()], b"SET " + b"N" * 37 + b"="),
            # SET skips the blanks before a name, and reads / , ; = only
            # where they come first.
            (["  LEAD"], b"SET   LEAD="),
            (["A/B"], b"SET A/B="),
            (["X /A"], b"SET X /A="),
            (["A,B;C=D"], b"SET A,B;C=D="),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                self.assertEqual(line, self.run_and_read(args))

    def test_replaces_a_longer_existing_file(self):
        self.write_bat(b"SET OLD=1\r\n" * 100)
        self.assertEqual(b"SET NEW=", self.run_and_read(["NEW"]))
        self.assertEqual(23, len(self.read_bat()))

    def test_new_file_permissions_follow_the_umask(self):
        result = subprocess.run(["sh", "-c", 'umask 027 && exec "$0" NAME', EXE],
                                cwd=self.dir, env={"TZ": "UTC"})
        self.assertEqual(0, result.returncode)
        self.assertEqual(0o640, os.stat(self.bat).st_mode & 0o777)


class RefusedName(TempDirTestCase):
    def test_refused_without_touching_the_file(self):
        unsafe = b"unsafe %s in variable name"
        starts = b"variable name starts with %s"
        cases = [
            ("X&del /q *.*", unsafe % b"character '&'"),
            ("X|more", unsafe % b"character '|'"),
            ("X>out.txt", unsafe % b"character '>'"),
            ("X<in", unsafe % b"character '<'"),
            ("X^", unsafe % b"character '^'"),
            ("X%PATH%", unsafe % b"character '%'"),
            ('X"Y', unsafe % b"character '\"'"),
            ("X\tY", unsafe % b"control character (code 9)"),
            ("X\x1b", unsafe % b"control character (code 27)"),
            ("X\x7f", unsafe % b"control character (code 127)"),
            # Only the 40 bytes that would be written are checked.
            ("N" * 39 + "&", unsafe % b"character '&'"),
            # SET would take these as its own switch, skip them, or list
            # every variable.
            ("/A MYV=7,X", starts % b"'/', which SET reads as a switch"),
            ("/P MYV", starts % b"'/', which SET reads as a switch"),
            # Only "/?" itself asks for the usage text.
            ("/?X", starts % b"'/', which SET reads as a switch"),
            ("/? ", starts % b"'/', which SET reads as a switch"),
            ("/X?", starts % b"'/', which SET reads as a switch"),
            (",MYV", starts % b"',', which SET skips as a delimiter"),
            (";MYV", starts % b"';', which SET skips as a delimiter"),
            ("=MYV", starts % b"'=', which SET skips as a delimiter"),
            ("   ", b"variable name holds only blanks"),
        ]
        for name, what in cases:
            for existing in (None, b"SET KEEP=240315-093005\r\n"):
                with self.subTest(name=name, existing=existing):
                    if existing is None:
                        if os.path.exists(self.bat):
                            os.remove(self.bat)
                    else:
                        self.write_bat(existing)
                    result = run([name], self.dir)
                    self.assertEqual(
                        (1, b"", b"Quorvanta: " + what + b"\r\n"),
                        (result.status, result.out, result.err))
                    if existing is None:
                        self.assertFalse(os.path.exists(self.bat))
                    else:
                        self.assertEqual(existing, self.read_bat())

    def test_unsafe_byte_beyond_the_cut_is_not_written(self):
        result = run(["N" * 40 + "&del"], self.dir)
        self.assertEqual(0, result.status)
        self.assertTrue(self.read_bat().startswith(b"SET " + b"N" * 40 + b"="))


# Option sets for each shape, with and without /UTC, /PARTS and /PRINT, and
# every token.
OPTION_RUNS = [
    ["NAME"],
    ["/ISO", "NAME"], ["/iso", "/Utc", "NAME"],
    ["/WMIC", "NAME"], ["/UTC", "/WMIC", "NAME"],
    ["/F:yyyy-mm-dd_hh.nn.ss.zzz_w", "NAME"],
    ["/UTC", "/F:YYYYMMDDTHHNNSS w", "NAME"],
    ["/PARTS", "NAME"], ["/UTC", "/PARTS", "/ISO", "NAME"],
    ["/F:yy", "/PARTS", "MY VAR"],
    ["/PRINT"], ["/PRINT", "/ISO"], ["/WMIC", "/UTC", "/PRINT"],
    ["/print", "/f:dd.mm.yyyy hh:nn"],
    ["/EPOCH", "NAME"], ["/utc", "/epoch", "/PARTS", "NAME"],
    ["/AGE", "/PRINT"], ["/AGE", "/UTC", "/PARTS", "NAME"],
    ["/F:dddd ddd dd mmmm mmm yyyy 'week' ww/wwww hh:nn:ss,zz", "NAME"],
    ["/UTC", "/PRINT", "/F:wwww'-W'ww-w DDD MMM zz''"],
]

ZONES = ["Asia/Kathmandu", "America/St_Johns", "Pacific/Kiritimati",
         "Pacific/Pago_Pago", "Pacific/Chatham", "UTC"]


class PinnedClock(PinnedClockTestCase):
    """Every option's bytes at moments of the clock pinned by faketime."""

    # Local times, each unambiguous in its zone: offsets of +05:45, -03:30
    # and -02:30 on either side of a daylight-saving change, +14:00, -11:00,
    # +12:45 and 0, the last millisecond of a year, each weekday, and the
    # months whose UTC dates count from the year before in the calendar's
    # arithmetic (January and February, in UTC too).
    MOMENTS = [
        ("Asia/Kathmandu", "2024-03-15 09:30:05.412"),     # Friday
        ("Asia/Kathmandu", "2024-03-14 00:00:00.001"),     # Thursday
        ("Asia/Kathmandu", "2024-03-01 03:00:00.000"),     # UTC: 29 February
        ("Asia/Kathmandu", "2025-01-01 05:00:00.000"),     # UTC: 2024
        ("America/St_Johns", "2024-03-10 01:59:59.500"),   # Sunday, -03:30
        ("America/St_Johns", "2024-03-10 03:00:00.250"),   # the same, -02:30
        ("America/St_Johns", "2024-11-02 23:59:59.999"),   # Saturday
        ("America/St_Johns", "2024-02-10 21:00:00.250"),   # UTC: 11 February
        ("Pacific/Kiritimati", "2024-12-31 23:59:59.999"),  # Tuesday
        ("Pacific/Pago_Pago", "2025-01-01 00:00:00.000"),  # Wednesday
        ("Pacific/Chatham", "2024-02-29 12:00:00.000"),    # +13:45
        ("UTC", "2023-12-31 23:59:59.999"),                # Sunday
        ("UTC", "2024-03-11 12:00:00.000"),                # Monday
        ("UTC", "2024-02-29 12:00:00.000"),                # February, UTC
        ("UTC", "2023-01-15 08:00:00.500"),                # January, UTC
    ]

    def test_every_option_at_pinned_moments(self):
        for zone, local_time in self.MOMENTS:
            tz = zoneinfo.ZoneInfo(zone)
            wall = D.fromisoformat(local_time)
            self.assertIsNone(local_kind(wall, tz), local_time)
            clock_ms = ms_of_local(wall, tz)
            for args in OPTION_RUNS:
                with self.subTest(zone=zone, time=local_time, args=args):
                    self.assert_run(
                        lambda: self.pinned_run(args, zone, clock_ms,
                                                self.dir),
                        args, at_ms(clock_ms, tz))

    def test_milliseconds_are_cut_not_rounded(self):
        # 999.6 ms into a second: rounded, it would read 000, of the same
        # second or the next.
        clock = "1710491405.9996"
        for zone in ("UTC", "Asia/Kathmandu"):
            tz = zoneinfo.ZoneInfo(zone)
            for args in (["/PRINT", "/F:hh:nn:ss.zzz zz"], ["/WMIC", "NAME"],
                         ["/PARTS", "/ISO", "NAME"], ["/PRINT", "/EPOCH"]):
                with self.subTest(zone=zone, args=args):
                    self.assert_run(
                        lambda: self.pinned_run(args, zone, clock, self.dir),
                        args, at_ms(1710491405999, tz))


class PinnedAge(PinnedClockTestCase):
    """/AGE: whole seconds from the moment to the pinned clock, toward zero,
    and /ADD: alone moving the clock's moment."""

    ZONE = "America/St_Johns"
    # A Sunday noon, ten hours after the clocks went forward: the day before
    # had 23 hours.
    NOW_MS = ms_of_local(D(2024, 3, 10, 12, 0, 0, 412000), ST_JOHNS)

    @classmethod
    def cases(cls):
        now = cls.NOW_MS

        def at(ms):
            return "/AT:@%d.%03d" % divmod(ms, 1000)
        return [
            ([], now),
            (["/UTC"], now),
            ([at(now - 4500)], now - 4500),
            ([at(now - 999)], now - 999),
            # In the future: toward zero, not floored.
            ([at(now + 1)], now + 1),
            ([at(now + 1500)], now + 1500),
            (["/AT:2024-03-09T12:00:00.412"],
             ms_of_local(D(2024, 3, 9, 12, 0, 0, 412000), ST_JOHNS)),
            (["/AT:2024-03-09T12:00:00.412", "/UTC"],
             ms_of_local(D(2024, 3, 9, 12, 0, 0, 412000), ST_JOHNS)),
            (["/AT:@-1.5"], -1500),
            (["/AT:1601-01-01T00:00:00Z", "/UTC"], FIRST_MS),
            (["/ADD:-1D"], add_offset(now, "-1D", ST_JOHNS)),
            (["/ADD:-1D", "/UTC"], add_offset(now, "-1D", UTC)),
            (["/ADD:+90S"], now + 90000),
            (["/ADD:-1M"], add_offset(now, "-1M", ST_JOHNS)),
            (["/ADD:-1Y+2W-3H"], add_offset(now, "-1Y+2W-3H", ST_JOHNS)),
            (["/AT:2024-03-09T12:00:00.412", "/ADD:+1D"],
             add_offset(ms_of_local(D(2024, 3, 9, 12, 0, 0, 412000),
                                    ST_JOHNS), "+1D", ST_JOHNS)),
        ]

    def test_age_of_given_and_moved_moments(self):
        # The day before the change is 23 hours: /ADD:-1D is 82800 s ago,
        # 86400 with /UTC.
        self.assertEqual(82800000, self.NOW_MS -
                         add_offset(self.NOW_MS, "-1D", ST_JOHNS))
        for options, moment_ms in self.cases():
            for shape in (["/AGE", "/PRINT"], ["/AGE", "/PARTS", "NAME"]):
                args = options + shape
                with self.subTest(args=args):
                    self.assert_run(
                        lambda: self.pinned_run(args, self.ZONE, self.NOW_MS,
                                                self.dir),
                        args, at_ms(moment_ms, ST_JOHNS), self.NOW_MS)

    def test_age_of_files(self):
        now_ns = self.NOW_MS * 1000000
        day_ns = 86400 * 10**9
        files = [("day-old.log", now_ns - day_ns),
                 ("a day and a bit.log", now_ns - day_ns - 999600000),
                 ("ahead.log", now_ns + 1500000000)]
        for name, mtime_ns in files:
            path = os.path.join(self.dir, name)
            with open(path, "wb"):
                pass
            os.utime(path, ns=(mtime_ns, mtime_ns))
            args = ["/FILE:" + name, "/AGE", "/PRINT"]
            with self.subTest(args=args):
                self.assert_run(
                    lambda: self.pinned_run(args, self.ZONE, self.NOW_MS,
                                            self.dir),
                    args, at_ms(mtime_ns // 1000000, ST_JOHNS), self.NOW_MS)
        result = self.pinned_run(["/FILE:day-old.log", "/AGE", "/PRINT"],
                                 self.ZONE, self.NOW_MS, self.dir)
        self.assertEqual(b"86400\r\n", result.out)


class PinnedClockRange(PinnedClockTestCase):
    """The clock's moment, too, must lie in the years 1601 to 9999, in UTC
    and, without /UTC, in local time, before and after /ADD:."""

    CASES = [
        ("UTC", LAST_MS, None),
        ("UTC", LAST_MS + 1, None),
        ("UTC", FIRST_MS, None),
        ("UTC", FIRST_MS - 1, None),
        # 10000-01-01T01:45 in Kathmandu, 1600-12-31T20:29:08 in St John's.
        ("Asia/Kathmandu", ms_of(D(9999, 12, 31, 20, tzinfo=UTC)), None),
        ("America/St_Johns", FIRST_MS, None),
        ("UTC", ms_of(D(9999, 12, 31, 12, tzinfo=UTC)), "+1D"),
        ("UTC", ms_of(D(9999, 12, 31, 12, tzinfo=UTC)), "+11H"),
        ("UTC", ms_of(D(1601, 1, 1, 12, tzinfo=UTC)), "-1D"),
        ("UTC", ms_of(D(1601, 1, 1, 12, tzinfo=UTC)), "-12H"),
    ]

    def test_clock_outside_the_years_is_refused(self):
        for zone, clock_ms, add in self.CASES:
            tz = zoneinfo.ZoneInfo(zone)
            for utc, shape in itertools.product(
                    (False, True), (["/ISO", "/PARTS", "N"],
                                    ["/PRINT", "/EPOCH"])):
                args = (["/UTC"] if utc else []) + (
                    ["/ADD:" + add] if add else []) + shape
                with self.subTest(zone=zone, clock_ms=clock_ms, args=args):
                    def runner():
                        return self.pinned_run(args, zone, clock_ms, self.dir)
                    moment = moved_or_none(clock_ms, add, tz, utc)
                    if moment is None:
                        self.assert_refused(runner, OUT_OF_RANGE)
                    else:
                        self.assert_run(runner, args, moment, clock_ms)


class Options(TempDirTestCase):
    """Every option on the running clock, in zones of odd offsets: the
    output must be that of a moment between readings taken before and after
    the run."""

    def test_each_option_gives_a_moment_of_the_run(self):
        for zone in ZONES:
            tz = zoneinfo.ZoneInfo(zone)
            for args in OPTION_RUNS:
                with self.subTest(zone=zone, args=args):
                    if os.path.exists(self.bat):
                        os.remove(self.bat)
                    before = time.time()
                    result = run(args, self.dir, env={"TZ": zone})
                    after = time.time()
                    self.assertEqual((0, b""), (result.status, result.err))
                    content = (self.read_bat() if os.path.exists(self.bat)
                               else None)
                    # Each millisecond of the run, as the program cannot be
                    # told which one it read.
                    moments = (datetime.datetime.fromtimestamp(
                        (int(before * 1000) + ms) / 1000, tz)
                        for ms in range(int((after - before) * 1000) + 2))
                    outputs = {expected_output(args, m) for m in moments}
                    self.assertIn((result.out, content), outputs)

    def test_print_leaves_an_existing_file_alone(self):
        self.write_bat(b"SET KEEP=240315-093005\r\n")
        result = run(["/PRINT", "/ISO", "/UTC"], self.dir)
        self.assertEqual((0, b""), (result.status, result.err))
        self.assertRegex(result.out,
                         rb"\A\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\r\n\Z")
        self.assertEqual(b"SET KEEP=240315-093005\r\n", self.read_bat())

    def test_options_that_are_names_today_still_are(self):
        # Not '/' and a word of letters: the name, as before the options.
        switch = (b"Quorvanta: variable name starts with '/', which SET reads"
                  b" as a switch\r\n")
        for name, line, err in (("A/ISO", b"SET A/ISO=", b""),
                                (" /ISO", None, switch),
                                ("/ISO X", None, switch),
                                ("/?X", None, switch)):
            with self.subTest(name=name):
                if os.path.exists(self.bat):
                    os.remove(self.bat)
                result = run([name], self.dir)
                self.assertEqual((0 if line else 1, err),
                                 (result.status, result.err))
                if line is not None:
                    self.assertTrue(self.read_bat().startswith(line))
                else:
                    self.assertFalse(os.path.exists(self.bat))


    def test_add_moves_the_moment_of_the_clock(self):
        pattern = "/F:yyyy-mm-dd hh:nn:ss.zzz"
        for zone in ZONES:
            tz = zoneinfo.ZoneInfo(zone)
            for add in ("-1D", "+1M-2W+3H", "-90S"):
                args = ["/ADD:" + add, "/PRINT", pattern]
                with self.subTest(zone=zone, args=args):
                    before = int(time.time() * 1000)
                    result = run(args, self.dir, env={"TZ": zone})
                    after = int(time.time() * 1000) + 1
                    self.assertEqual((0, b""), (result.status, result.err))
                    outputs = {expected_output(
                        args, at_ms(add_offset(ms, add, tz), tz))[0]
                        for ms in range(before, after + 1)}
                    self.assertIn(result.out, outputs)


# The runs made of each given moment: every shape, a pattern of the new
# tokens, /UTC and /PARTS.
MOMENT_RUNS = [
    ["/PRINT", "/ISO"],
    ["/PRINT", "/UTC", "/F:yyyy-mm-dd'T'hh:nn:ss.zzz'Z'"],
    ["/PRINT", "/WMIC"],
    ["/PRINT", "/EPOCH"],
    ["/PARTS", "/F:dddd mmm ww wwww zz", "NAME"],
]


class GivenMoment(TempDirTestCase):
    """/AT: in each of its forms, read in the machine's zone where it gives
    no offset: every shape and token of the moment it names."""

    # (zone, /AT:'s moment, the moment: aware, or naive for the zone's local
    # time).
    CASES = [
        ("Asia/Kathmandu", "2024-03-15T09:30:05", D(2024, 3, 15, 9, 30, 5)),
        ("Asia/Kathmandu", "2024-03-15t09:30:05.4",
         D(2024, 3, 15, 9, 30, 5, 400000)),
        ("Asia/Kathmandu", "2024-03-15T09:30:05.41",
         D(2024, 3, 15, 9, 30, 5, 410000)),
        ("Asia/Kathmandu", "2024-03-15T09:30:05.412Z",
         D(2024, 3, 15, 9, 30, 5, 412000, tzinfo=UTC)),
        ("America/St_Johns", "2024-03-15T09:30:05.412z",
         D(2024, 3, 15, 9, 30, 5, 412000, tzinfo=UTC)),
        ("UTC", "2024-03-15T09:30:05+05:45",
         D(2024, 3, 15, 9, 30, 5, tzinfo=offset(5, 45))),
        ("UTC", "2024-03-15T09:30:05.999-03:30",
         D(2024, 3, 15, 9, 30, 5, 999000, tzinfo=offset(-3, -30))),
        ("Pacific/Chatham", "2024-03-15T09:30:05+14:00",
         D(2024, 3, 15, 9, 30, 5, tzinfo=offset(14))),
        # A date alone: local midnight.
        ("Pacific/Chatham", "2024-03-15", D(2024, 3, 15)),
        ("America/St_Johns", "2024-11-03", D(2024, 11, 3)),
        # Kathmandu was at +05:30 until 1986.
        ("Asia/Kathmandu", "1985-06-01T12:00:00", D(1985, 6, 1, 12)),
        # February and January in UTC: the calendar counts their dates
        # from the year before.
        ("UTC", "2024-02-15T12:00:00Z", D(2024, 2, 15, 12, tzinfo=UTC)),
        ("Asia/Kathmandu", "2024-02-29T23:59:59.999Z",
         D(2024, 2, 29, 23, 59, 59, 999000, tzinfo=UTC)),
        ("America/St_Johns", "2023-01-01T01:00:00Z",
         D(2023, 1, 1, 1, tzinfo=UTC)),
        ("UTC", "2100-02-28T23:59:59Z",
         D(2100, 2, 28, 23, 59, 59, tzinfo=UTC)),
        # Unix time, before 1970 too: -1.5 is 1.5 s before.
        ("UTC", "@1710491405", D(2024, 3, 15, 8, 30, 5, tzinfo=UTC)),
        ("Asia/Kathmandu", "@1710491405.4",
         D(2024, 3, 15, 8, 30, 5, 400000, tzinfo=UTC)),
        ("America/St_Johns", "@0", EPOCH),
        ("UTC", "@-1.5", D(1969, 12, 31, 23, 59, 58, 500000, tzinfo=UTC)),
        ("UTC", "@-0.001", D(1969, 12, 31, 23, 59, 59, 999000, tzinfo=UTC)),
        ("UTC", "@-11644473600", D(1601, 1, 1, tzinfo=UTC)),
        ("UTC", "@253402300799.999",
         D(9999, 12, 31, 23, 59, 59, 999000, tzinfo=UTC)),
        # wmic's shape: 1 to 3 digits of minutes (Wine's +60 too), the
        # microseconds cut.
        ("UTC", "20240315093005.412000+060",
         D(2024, 3, 15, 9, 30, 5, 412000, tzinfo=offset(1))),
        ("UTC", "20240315093005.412999+60",
         D(2024, 3, 15, 9, 30, 5, 412000, tzinfo=offset(1))),
        ("UTC", "20240315093005.999999+0",
         D(2024, 3, 15, 9, 30, 5, 999000, tzinfo=UTC)),
        ("Asia/Kathmandu", "20240315093005.000000-210",
         D(2024, 3, 15, 9, 30, 5, tzinfo=offset(-3, -30))),
        ("UTC", "20240315093005.412000+345",
         D(2024, 3, 15, 9, 30, 5, 412000, tzinfo=offset(5, 45))),
        # Either side of the changes of summer time, named by their UTC
        # moments: 01:59:59.999 -03:30 then 03:00 -02:30 in St John's in
        # March, 01:00 -02:30 then 01:00 -03:30 in November; in Chatham
        # 03:44:59 +13:45 then 02:45 +12:45 in April, 02:44:59 +12:45 then
        # 03:45 +13:45 in September.
        ("America/St_Johns", "2024-03-10T05:29:59.999Z",
         D(2024, 3, 10, 5, 29, 59, 999000, tzinfo=UTC)),
        ("America/St_Johns", "2024-03-10T05:30:00Z",
         D(2024, 3, 10, 5, 30, tzinfo=UTC)),
        ("America/St_Johns", "2024-11-03T03:30:00Z",
         D(2024, 11, 3, 3, 30, tzinfo=UTC)),
        ("America/St_Johns", "2024-11-03T04:30:00Z",
         D(2024, 11, 3, 4, 30, tzinfo=UTC)),
        ("Pacific/Chatham", "2024-04-06T13:59:59Z",
         D(2024, 4, 6, 13, 59, 59, tzinfo=UTC)),
        ("Pacific/Chatham", "2024-04-06T14:00:00Z",
         D(2024, 4, 6, 14, tzinfo=UTC)),
        ("Pacific/Chatham", "2024-09-28T13:59:59Z",
         D(2024, 9, 28, 13, 59, 59, tzinfo=UTC)),
        ("Pacific/Chatham", "2024-09-28T14:00:00Z",
         D(2024, 9, 28, 14, tzinfo=UTC)),
    ]

    # Local times that the zone skips or has twice, read as a calendar step
    # of /ADD: lands on them: a skipped one moves forward by the skip, a
    # doubled one is the first.
    LOCAL_CHANGES = [
        ("America/St_Johns", "2024-03-10T02:30:00", "gap"),
        ("America/St_Johns", "2024-11-03T01:30:00", "fold"),
        ("Pacific/Chatham", "2024-09-29T03:00:00", "gap"),
        ("Pacific/Chatham", "2024-04-07T03:00:00", "fold"),
        ("Asia/Kathmandu", "1986-01-01T00:05:00", "gap"),
    ]

    def check_moment(self, zone, text, ms):
        tz = zoneinfo.ZoneInfo(zone)
        for options in MOMENT_RUNS:
            args = ["/AT:" + text, *options]
            with self.subTest(zone=zone, args=args):
                self.assert_run(lambda: run(args, self.dir, env={"TZ": zone}),
                                args, at_ms(ms, tz))

    def test_each_form_of_a_moment(self):
        for zone, text, moment in self.CASES:
            tz = zoneinfo.ZoneInfo(zone)
            ms = ms_of(moment) if moment.tzinfo else ms_of_local(moment, tz)
            self.check_moment(zone, text, ms)

    def test_local_times_at_changes_of_the_offset(self):
        for zone, text, kind in self.LOCAL_CHANGES:
            tz = zoneinfo.ZoneInfo(zone)
            wall = D.fromisoformat(text)
            self.assertEqual(kind, local_kind(wall, tz), text)
            self.check_moment(zone, text, ms_of_local(wall, tz))


class Offsets(TempDirTestCase):
    """/ADD: on a given moment: months, then days, on the wall-clock date,
    local or with /UTC the UTC one; then hours, minutes and seconds as
    elapsed time."""

    # (zone, /AT:'s local time or UTC moment, /ADD:'s offset, /UTC, what the
    # calendar terms land on: "gap", "fold" or None).
    CASES = [
        # Month ends and leap years: a day the new month lacks is its last.
        ("UTC", "2024-03-31T10:00:00", "-1M", False, None),
        ("UTC", "2024-02-29T10:00:00", "+1Y", False, None),
        ("UTC", "2024-02-29T10:00:00", "+4Y", False, None),
        ("UTC", "2024-01-31T10:00:00", "+1M", False, None),
        ("UTC", "2023-01-31T10:00:00", "+1m", False, None),
        ("UTC", "1900-01-31T10:00:00", "+1M", False, None),
        ("UTC", "2000-01-31T10:00:00", "+1M", False, None),
        ("UTC", "2100-03-31T10:00:00", "-1M", False, None),
        ("UTC", "1700-02-28T10:00:00", "+1D", False, None),
        ("UTC", "2024-03-01T00:00:00", "-1D", False, None),
        ("UTC", "2023-03-01T00:00:00", "-1d", False, None),
        ("UTC", "2024-05-31T12:00:00", "+1M", False, None),
        ("UTC", "2024-12-31T23:59:59.999", "+1S", False, None),
        ("UTC", "2024-01-31T10:00:00", "+1Y+1M", False, None),
        ("UTC", "2024-03-31T10:00:00", "+12M-1Y", False, None),
        # The months first, whatever the order of the terms: 29 February,
        # then the 28th (the days first would give the 29th).
        ("UTC", "2024-03-31T10:00:00", "-1D-1M", False, None),
        ("UTC", "2024-03-31T10:00:00", "-1M-1D", False, None),
        # Each unit, either case, six digits, a unit twice.
        ("UTC", "2024-03-15T09:30:05.412", "-2W+3H", False, None),
        ("UTC", "2024-03-15T09:30:05.412", "+1w-1n+1s", False, None),
        ("UTC", "2024-03-15T09:30:05.412", "+1D1D", False, None),
        ("UTC", "2024-03-15T09:30:05.412", "-90S", False, None),
        ("UTC", "2024-03-15T09:30:05.412", "+0D", False, None),
        ("UTC", "2024-03-15T09:30:05.412", "999999S", False, None),
        ("UTC", "2024-03-15T09:30:05.412", "-999999N", False, None),
        ("UTC", "2024-03-15T09:30:05.412", "+999999H", False, None),
        ("UTC", "2024-03-15T09:30:05.412", "+999999D", False, None),
        ("UTC", "2024-03-15T09:30:05.412", "-3000Y", False, None),
        # St John's: the hour skipped at 02:00 on 10 March 2024 and the one
        # repeated at 02:00 on 3 November.
        ("America/St_Johns", "2024-03-09T02:30:00", "+1D", False, "gap"),
        ("America/St_Johns", "2024-02-10T02:30:00", "+1M", False, "gap"),
        # Both calendar terms before the point in time: the month lands in
        # the gap, the day after it does not.
        ("America/St_Johns", "2024-02-10T02:30:00", "+1M+1D", False, None),
        ("America/St_Johns", "2024-03-11T02:30:00", "-1D", False, "gap"),
        ("America/St_Johns", "2024-11-02T01:30:00", "+1D", False, "fold"),
        ("America/St_Johns", "2024-11-04T01:30:00", "-1D", False, "fold"),
        ("America/St_Johns", "2024-03-09T02:30:00", "+1D", True, None),
        ("America/St_Johns", "2024-03-09T12:00:00", "+1D", False, None),
        ("America/St_Johns", "2024-03-09T12:00:00", "+24H", False, None),
        ("America/St_Johns", "2024-03-10T01:30:00", "+1H", False, None),
        ("America/St_Johns", "2024-11-03T00:30:00", "+1H", False, None),
        ("America/St_Johns", "2024-11-03T00:30:00", "+2H", False, None),
        ("America/St_Johns", "2024-11-02T00:30:00", "+1D+1H", False, None),
        # Chatham: 02:45 to 03:45 skipped on 29 September 2024, 02:45 to
        # 03:45 twice on 7 April.
        ("Pacific/Chatham", "2024-09-28T03:00:00", "+1D", False, "gap"),
        ("Pacific/Chatham", "2024-04-06T03:00:00", "+1D", False, "fold"),
        ("Pacific/Chatham", "2024-03-07T03:00:00", "+1M", False, "fold"),
        ("Pacific/Chatham", "2024-10-29T03:00:00", "-1M", False, "gap"),
        ("Pacific/Chatham", "2024-04-07T02:00:00", "+2H", False, None),
        ("Pacific/Chatham", "2024-09-29T02:00:00", "+1H", False, None),
        # Kathmandu went from +05:30 to +05:45 at midnight on 1 January
        # 1986: 00:00 to 00:15 are skipped.
        ("Asia/Kathmandu", "1985-12-31T00:05:00", "+1D", False, "gap"),
        # With /UTC the months move the UTC date: 2024-03-01T03:00 in
        # Kathmandu is 29 February 21:15 in UTC.
        ("Asia/Kathmandu", "2024-03-01T03:00:00", "-1M", False, None),
        ("Asia/Kathmandu", "2024-03-01T03:00:00", "-1M", True, None),
        ("Asia/Kathmandu", "2024-03-31T02:00:00", "-1M", True, None),
        ("America/St_Johns", "2024-03-31T23:30:00Z", "+1M", False, None),
        ("America/St_Johns", "2024-03-31T23:30:00Z", "+1M", True, None),
        # The years: 9999 and 1601 and one past each, after /ADD: too.
        ("UTC", "9999-12-31T00:00:00", "+23H", False, None),
        ("UTC", "9999-12-31T00:00:00", "+1D", False, None),
        ("UTC", "9999-12-01T00:00:00", "+1M", False, None),
        ("UTC", "1601-01-01T00:00:01", "-1S", False, None),
        ("UTC", "1601-01-01T00:00:00", "-1S", False, None),
        ("UTC", "1601-02-01T00:00:00", "-1M", False, None),
        ("UTC", "9999-12-31T00:00:00", "+999999Y", False, None),
        ("UTC", "2024-03-15T00:00:00", "-999999Y", False, None),
        ("UTC", "2024-03-15T00:00:00", "+999999W", False, None),
        ("Asia/Kathmandu", "9999-12-31T18:00:00", "+1H", False, None),
        ("Asia/Kathmandu", "9999-12-31T18:00:00", "+6H", False, None),
        ("Asia/Kathmandu", "9999-12-31T18:00:00", "+6H", True, None),
    ]

    def test_offsets(self):
        for zone, at, add, utc, kind in self.CASES:
            tz = zoneinfo.ZoneInfo(zone)
            given = D.fromisoformat(at)
            if given.tzinfo is None:
                self.assertIsNone(local_kind(given, tz), at)
                ms = ms_of_local(given, tz)
            else:
                ms = ms_of(given)
            args = ["/AT:" + at, "/ADD:" + add] + (["/UTC"] if utc else [])
            args += ["/ISO", "/PARTS", "NAME"]
            with self.subTest(zone=zone, args=args):
                def runner():
                    return run(args, self.dir, env={"TZ": zone})
                self.assertEqual(kind, self.landing(ms, add, tz, utc))
                moment = moved_or_none(ms, add, tz, utc)
                if moment is None:
                    self.assert_refused(runner, OUT_OF_RANGE)
                else:
                    self.assert_run(runner, args, moment)

    @staticmethod
    def landing(ms, add, tz, utc):
        """What the wall-clock time that add's calendar terms make of ms is
        in tz: "gap", "fold" or None (always None with /UTC)."""
        terms = "".join(re.findall(r"[+-]?\d+[YMWD]", add, re.I))
        if utc or not terms:
            return None
        try:
            wall = at_ms(add_offset(ms_of(at_ms(ms, tz).replace(tzinfo=UTC)),
                                    terms, UTC), UTC).replace(tzinfo=None)
        except OutOfRange:
            return None
        return local_kind(wall, tz)


class PatternTokens(TempDirTestCase):
    """The tokens of /F: at given moments, quoted text, and the limits of a
    pattern."""

    def assert_pattern(self, pattern, at, moment, zone="UTC"):
        args = ["/AT:" + at, "/PRINT", "/F:" + pattern]
        with self.subTest(args=args, zone=zone):
            self.assert_run(lambda: run(args, self.dir, env={"TZ": zone}),
                            args, moment)

    def test_month_and_weekday_names_in_english(self):
        # The 15th of each month of 2024 falls on every weekday.
        for month in range(1, 13):
            at = "2024-%02d-15T09:05:03.047" % month
            moment = D.fromisoformat(at).replace(tzinfo=KATHMANDU)
            for pattern in ("mmm mmmm ddd dddd", "MMMM/Mmm DDDD,ddd dd.mm"):
                self.assert_pattern(pattern, at, moment, "Asia/Kathmandu")
        # Whatever the machine's language.
        args = ["/AT:2024-06-15T00:00:00Z", "/PRINT", "/F:dddd mmmm"]
        result = run(args, self.dir, env={"TZ": "UTC", "LC_ALL": "de_DE.UTF-8",
                                          "LANG": "fr_FR.UTF-8"})
        self.assertEqual((0, b"Saturday June\r\n", b""),
                         (result.status, result.out, result.err))

    def test_iso_weeks_at_the_ends_of_years(self):
        # 2020-12-31 and 2021-01-03 are in week 53 of 2020, 2024-12-30 in
        # week 01 of 2025; 1601 begins on a Monday, 9999 ends on a Friday.
        dates = ["2020-12-31", "2021-01-01", "2021-01-03", "2021-01-04",
                 "2024-12-29", "2024-12-30", "2025-12-28", "2025-12-29",
                 "2026-12-31", "2027-01-01", "2027-01-03", "2027-01-04",
                 "2015-12-31", "2016-01-03", "2008-12-28", "2008-12-29",
                 "1601-01-01", "1601-01-07", "9999-12-31", "2000-01-02"]
        for date in dates:
            at = date + "T12:00:00Z"
            self.assert_pattern("wwww-'W'ww-w ww wwww yyyy", at,
                                D.fromisoformat(at))
        # The week of the local date, or with /UTC of the UTC one: Sunday
        # 29 December 2024 at -11:00 is Monday in UTC.
        at = "2024-12-29T17:00:00-11:00"
        pago_pago = zoneinfo.ZoneInfo("Pacific/Pago_Pago")
        for options in ([], ["/UTC"]):
            args = ["/AT:" + at, *options, "/PRINT", "/F:wwww-ww-w"]
            with self.subTest(args=args):
                self.assert_run(
                    lambda: run(args, self.dir,
                                env={"TZ": "Pacific/Pago_Pago"}),
                    args, D.fromisoformat(at).astimezone(pago_pago))

    def test_hundredths_are_cut(self):
        for fraction in ("000", "009", "090", "412", "995", "999"):
            at = "2024-03-15T09:30:05.%sZ" % fraction
            self.assert_pattern("zz zzz ss", at, D.fromisoformat(at))

    def test_quoted_text(self):
        at = "2024-03-15T09:30:05.412Z"
        for pattern in ("yyyymmdd'T'hhnnss'Z'", "wwww'-W'ww-w", "'week' ww",
                        "'yyyy-mm-dd' yyyy", "'it''s' hh", "''", "''yy''",
                        "'a''' dd", "''''", "'' 'w'", "'Date: 'dd.mm.yyyy",
                        "'ddd' ddd", "'zz'zz", "hh'mm'", "''''''''", "'!'",
                        "''''yy", "yy'' 'hh'hh"):
            self.assert_pattern(pattern, at, D.fromisoformat(at))

    def test_month_after_the_hour_counts_characters(self):
        # mm two characters after hh is the month, whatever their bytes.
        at = "2024-03-15T09:30:05.412Z"
        for pattern in ("hh\u00e9\u00e9mm", "hh\u6642\u00e9MM",
                        "hh\U0001F600.mm", "hh:nn mm"):
            self.assert_pattern(pattern, at, D.fromisoformat(at))

    def test_values_of_64_bytes_with_names_are_written(self):
        # A name counts as 9 bytes, its longest; quoted text as written.
        at = "2024-05-01T00:00:00Z"
        for pattern in ("mmmm." * 6 + "LLLL", "dddd." * 6 + "LLLL",
                        "ddd." * 16, "wwww-" * 12 + "yyyy",
                        "'" + "L" * 64 + "'", "''" * 64, "zz." * 21 + "L"):
            self.assert_pattern(pattern, at, D.fromisoformat(at))


class FileTimes(TempDirTestCase):
    """/FILE: on files and folders whose times the test sets, to the
    millisecond, links followed."""

    # (path, its modification time in nanoseconds since 1970).
    FILES = [
        ("my file \u00e9\u00e8.log", 1710491405412999999),
        ("a folder", 1709251199999600000),  # 29 February, .9996 s
        ("sub/deep \u6642.log", 1609459199500000000),
        ("before 1970.log", -500000000),
        ("2021.log", 1609632000000000000),  # Sunday 3 January
    ]
    # The time of link's target; the link's own is 2001-01-01.
    TARGET_NS = 1608120000250000000

    def setUp(self):
        super().setUp()
        os.mkdir(os.path.join(self.dir, "sub"))
        for path, mtime_ns in self.FILES:
            full = os.path.join(self.dir, path)
            if path == "a folder":
                os.mkdir(full)
            else:
                with open(full, "wb") as f:
                    f.write(b"x")
            os.utime(full, ns=(mtime_ns, mtime_ns))
        target = os.path.join(self.dir, "target.log")
        with open(target, "wb"):
            pass
        os.utime(target, ns=(self.TARGET_NS, self.TARGET_NS))
        link = os.path.join(self.dir, "link")
        os.symlink("target.log", link)
        os.utime(link, ns=(978307200000000000,) * 2, follow_symlinks=False)

    def test_time_of_each_file(self):
        paths = self.FILES + [
            ("link", self.TARGET_NS),
            (os.path.join(self.dir, "2021.log"), 1609632000000000000)]
        runs = MOMENT_RUNS + [["/ADD:-1M", "/PRINT", "/ISO"]]
        for zone in ("America/St_Johns", "Asia/Kathmandu"):
            tz = zoneinfo.ZoneInfo(zone)
            for path, mtime_ns in paths:
                # Milliseconds cut, before 1970 too: -0.5 s is 1969-12-31
                # 23:59:59.500.
                ms = mtime_ns // 1000000
                for options in runs:
                    args = ["/FILE:" + path, *options]
                    add = (options[0][5:] if options[0].startswith("/ADD:")
                           else None)
                    with self.subTest(zone=zone, args=args):
                        self.assert_run(
                            lambda: run(args, self.dir, env={"TZ": zone}),
                            args, at_ms(moved(ms, add, tz, False), tz))

    def test_age_of_a_file_written_a_day_before(self):
        path = os.path.join(self.dir, "yesterday.log")
        with open(path, "wb"):
            pass
        written_ns = time.time_ns() - 86400 * 10**9
        os.utime(path, ns=(written_ns, written_ns))
        before = time.time_ns() // 1000000
        result = run(["/FILE:yesterday.log", "/AGE", "/PRINT"], self.dir)
        after = time.time_ns() // 1000000
        written_ms = written_ns // 1000000
        self.assertEqual((0, b""), (result.status, result.err))
        self.assertIn(result.out, {b"%d\r\n" % ((now - written_ms) // 1000)
                                   for now in range(before, after + 1)})

    def test_unreadable_paths_are_refused(self):
        cannot = b"cannot read the time of '%s': %s"
        with open(os.path.join(self.dir, "plain.txt"), "wb"):
            pass
        os.symlink("nowhere.log", os.path.join(self.dir, "dangling"))
        os.symlink("loop", os.path.join(self.dir, "loop"))
        cases = [
            ("missing.log", cannot % (b"missing.log", b"File not found")),
            ("\u00e9 missing.log",
             cannot % ("\u00e9 missing.log".encode(), b"File not found")),
            ("dangling", cannot % (b"dangling", b"File not found")),
            ("sub/missing/x.log",
             cannot % (b"sub/missing/x.log", b"File not found")),
            ("plain.txt/x.log",
             cannot % (b"plain.txt/x.log", b"Invalid filename")),
            ("loop", cannot % (b"loop", b"Invalid filename")),
            # The path's first 40 bytes.
            ("n" * 300, cannot % (b"n" * 40, b"Invalid filename")),
            ("missing/" + "m" * 40,
             cannot % (b"missing/" + b"m" * 32, b"File not found")),
        ]
        for path, message in cases:
            args = ["/FILE:" + path, "/ISO", "NAME"]
            with self.subTest(args=args):
                self.assert_refused(lambda: run(args, self.dir), message)

    def test_file_in_a_folder_closed_to_the_user_is_refused(self):
        # Run as an unprivileged user, in a folder where it could write the
        # batch file, on a file in a folder it may not search.
        os.chmod(self.dir, 0o777)
        exe = os.path.join(self.dir, "quorvanta")
        shutil.copy(EXE, exe)
        locked = os.path.join(self.dir, "locked")
        os.mkdir(locked, 0o700)
        secret = os.path.join(locked, "secret.log")
        with open(secret, "wb"):
            pass
        os.utime(secret, ns=(self.TARGET_NS, self.TARGET_NS))
        for args in (["/FILE:locked/secret.log", "NAME"],
                     ["/FILE:locked/secret.log", "/PRINT"]):
            with self.subTest(args=args):
                def runner():
                    if os.path.exists(self.bat):
                        os.chmod(self.bat, 0o666)
                    return run(args, self.dir, exe, prefix=NOBODY)
                self.assert_refused(
                    runner, b"cannot read the time of 'locked/secret.log': "
                            b"File access denied")
        # The same file, as root: its time.
        args = ["/FILE:locked/secret.log", "/PRINT", "/EPOCH"]
        self.assert_run(lambda: run(args, self.dir, exe), args,
                        at_ms(self.TARGET_NS // 1000000, UTC))


class RefusedOptions(TempDirTestCase):
    CASES = [
        (["/X", "NAME"], b"unknown option '/X'"),
        (["/X"], b"unknown option '/X'"),
        (["/UCT", "NAME"], b"unknown option '/UCT'"),
        (["/F", "NAME"], b"'/F' needs ':' and a pattern"),
        (["/F:", "NAME"], b"'/F:' has an empty pattern"),
        (["/ISO:x", "NAME"], b"'/ISO' takes no value"),
        (["/ISO", "/WMIC", "NAME"],
         b"'/WMIC' cannot go with '/ISO'"),
        (["/F:yymmdd", "/ISO", "NAME"],
         b"'/ISO' cannot go with '/F:'"),
        (["/UTC", "/utc", "NAME"], b"'/UTC' is given twice"),
        (["/PARTS", "/PARTS", "NAME"], b"'/PARTS' is given twice"),
        (["/PRINT", "/PARTS"], b"'/PRINT' cannot go with '/PARTS'"),
        (["/PARTS", "/PRINT", "NAME"],
         b"'/PRINT' cannot go with '/PARTS'"),
        (["/PRINT", "NAME"],
         b"'/PRINT' takes no name, but 'NAME' follows it"),
        (["/ISO"], b"no name after '/ISO', and no /PRINT"),
        (["/UTC", "/PARTS"], b"no name after '/PARTS', and no /PRINT"),
        (["/F:yyyy&del", "NAME"],
         b"unsafe character '&' in /F:"),
        (["/F:a|b", "NAME"], b"unsafe character '|' in /F:"),
        (["/F:<", "NAME"], b"unsafe character '<' in /F:"),
        (["/F:>", "NAME"], b"unsafe character '>' in /F:"),
        (["/F:^", "NAME"], b"unsafe character '^' in /F:"),
        (["/F:%PATH%", "NAME"], b"unsafe character '%' in /F:"),
        (['/F:"', "NAME"], b"unsafe character '\"' in /F:"),
        (["/F:yy\tmm", "NAME"],
         b"unsafe control character (code 9) in /F:"),
        (["/F:yyy", "NAME"], b"'yyy' in /F:" + NO_TOKEN),
        (["/F:Day", "NAME"], b"'D' in /F:" + NO_TOKEN),
        (["/F:z", "NAME"], b"'z' in /F:" + NO_TOKEN),
        (["/F:zzzz", "NAME"], b"'zzzz' in /F:" + NO_TOKEN),
        (["/F:www", "NAME"], b"'www' in /F:" + NO_TOKEN),
        (["/F:mmmmm", "NAME"], b"'mmmmm' in /F:" + NO_TOKEN),
        (["/F:yyyymmdd-hhmmss", "NAME"],
         b"'mm' after 'hh' in /F: is the month; minutes are 'nn'"),
        (["/F:hh:MM", "NAME"],
         b"'MM' after 'hh' in /F: is the month; minutes are 'nn'"),
        # One character after, not one byte: UTF-8 of two, three and four.
        (["/F:hh\u00e9mm", "X"],
         b"'mm' after 'hh' in /F: is the month; minutes are 'nn'"),
        (["/F:hh\u6642mm", "X"],
         b"'mm' after 'hh' in /F: is the month; minutes are 'nn'"),
        (["/F:HH\U0001F600MM", "X"],
         b"'MM' after 'hh' in /F: is the month; minutes are 'nn'"),
        (["/F:" + "L" * 65, "NAME"],
         b"/F: makes a value over 64 bytes"),
        (["/F:" + "L" * 61 + "yyyy", "NAME"],
         b"/F: makes a value over 64 bytes"),
        # The name after valid options is checked as it always is.
        (["/ISO", "X&Y"], b"unsafe character '&' in variable name"),
        (["/ISO", "/PARTS", ",MYV"],
         b"variable name starts with ',', which SET skips as a delimiter"),
    ]

    def test_refused_without_touching_the_file(self):
        for args, message in self.CASES:
            for existing in (None, b"SET KEEP=240315-093005\r\n"):
                with self.subTest(args=args, existing=existing):
                    if existing is None:
                        if os.path.exists(self.bat):
                            os.remove(self.bat)
                    else:
                        self.write_bat(existing)
                    result = run(args, self.dir)
                    self.assertEqual(
                        (1, b"", b"Quorvanta: " + message + b"\r\n"),
                        (result.status, result.out, result.err))
                    if existing is None:
                        self.assertFalse(os.path.exists(self.bat))
                    else:
                        self.assertEqual(existing, self.read_bat())

    def test_values_of_64_bytes_are_written(self):
        pattern = "yyyymmddhhnnsszzzw" * 3 + "yyyymmddhh"
        for args in (["/F:" + "L" * 64, "N"], ["/F:" + pattern, "N"]):
            with self.subTest(args=args):
                result = run(args, self.dir)
                self.assertEqual((0, b"", b""),
                                 (result.status, result.out, result.err))
                self.assertEqual(4 + 1 + 1 + 64 + 2, len(self.read_bat()))


NO_MOMENT = (b" is no moment: 2024-03-15T09:30:05, 2024-03-15, @SECONDS or"
             b" wmic's shape")
NO_OFFSET = (b" is no offset: terms such as -1D or +2W-3H, units Y M W D H N"
             b" S")
FOLLOWS = b" follows the name; options go before it"
UNCLOSED = b"a quote in /F: is not closed"
TOO_LONG = b"/F: makes a value over 64 bytes"


class RefusedDates(TempDirTestCase):
    """Each refusal of the options of moments, offsets, shapes and quoted
    text, in the zone given where it matters."""

    CASES = [
        # /AT: that names no moment, the argument shown as given, its
        # first 40 bytes.
        (["/AT:yesterday", "N"], b"'/AT:yesterday'" + NO_MOMENT),
        (["/AT:", "N"], b"'/AT:'" + NO_MOMENT),
        (["/at:2024-02-30", "N"], b"'/at:2024-02-30'" + NO_MOMENT),
        (["/AT:2023-02-29", "N"], b"'/AT:2023-02-29'" + NO_MOMENT),
        (["/AT:1900-02-29", "N"], b"'/AT:1900-02-29'" + NO_MOMENT),
        (["/AT:2024-04-31", "N"], b"'/AT:2024-04-31'" + NO_MOMENT),
        (["/AT:2024-13-01", "N"], b"'/AT:2024-13-01'" + NO_MOMENT),
        (["/AT:2024-00-10", "N"], b"'/AT:2024-00-10'" + NO_MOMENT),
        (["/AT:2024-03-00", "N"], b"'/AT:2024-03-00'" + NO_MOMENT),
        (["/AT:2024-3-15", "N"], b"'/AT:2024-3-15'" + NO_MOMENT),
        (["/AT:2024-03-15T24:00:00", "N"],
         b"'/AT:2024-03-15T24:00:00'" + NO_MOMENT),
        (["/AT:2024-03-15T09:60:00", "N"],
         b"'/AT:2024-03-15T09:60:00'" + NO_MOMENT),
        (["/AT:2024-03-15T23:59:60Z", "N"],
         b"'/AT:2024-03-15T23:59:60Z'" + NO_MOMENT),
        (["/AT:2024-03-15T09:30", "N"],
         b"'/AT:2024-03-15T09:30'" + NO_MOMENT),
        (["/AT:2024-03-15 09:30:05", "N"],
         b"'/AT:2024-03-15 09:30:05'" + NO_MOMENT),
        (["/AT:2024-03-15T09:30:05.4125", "N"],
         b"'/AT:2024-03-15T09:30:05.4125'" + NO_MOMENT),
        (["/AT:2024-03-15T09:30:05.", "N"],
         b"'/AT:2024-03-15T09:30:05.'" + NO_MOMENT),
        (["/AT:2024-03-15T09:30:05+0545", "N"],
         b"'/AT:2024-03-15T09:30:05+0545'" + NO_MOMENT),
        (["/AT:2024-03-15T09:30:05+05", "N"],
         b"'/AT:2024-03-15T09:30:05+05'" + NO_MOMENT),
        (["/AT:2024-03-15T09:30:05ZZ", "N"],
         b"'/AT:2024-03-15T09:30:05ZZ'" + NO_MOMENT),
        (["/AT:@", "N"], b"'/AT:@'" + NO_MOMENT),
        (["/AT:@12x", "N"], b"'/AT:@12x'" + NO_MOMENT),
        (["/AT:@1.2345", "N"], b"'/AT:@1.2345'" + NO_MOMENT),
        (["/AT:20240315093005.412000+0600", "N"],
         b"'/AT:20240315093005.412000+0600'" + NO_MOMENT),
        (["/AT:20240315093005.41200+060", "N"],
         b"'/AT:20240315093005.41200+060'" + NO_MOMENT),
        (["/AT:20240315093005.412000", "N"],
         b"'/AT:20240315093005.412000'" + NO_MOMENT),
        (["/AT:20240230093005.412000+060", "N"],
         b"'/AT:20240230093005.412000+060'" + NO_MOMENT),
        (["/AT:" + "2" * 50, "N"], b"'/AT:" + b"2" * 36 + b"'" + NO_MOMENT),
        # /ADD: that is no offset.
        (["/ADD:-1X", "N"], b"'/ADD:-1X'" + NO_OFFSET),
        (["/ADD:", "N"], b"'/ADD:'" + NO_OFFSET),
        (["/ADD:1234567D", "N"], b"'/ADD:1234567D'" + NO_OFFSET),
        (["/ADD:D", "N"], b"'/ADD:D'" + NO_OFFSET),
        (["/ADD:1", "N"], b"'/ADD:1'" + NO_OFFSET),
        (["/ADD:+-1D", "N"], b"'/ADD:+-1D'" + NO_OFFSET),
        (["/ADD:--1D", "N"], b"'/ADD:--1D'" + NO_OFFSET),
        (["/ADD:1D+", "N"], b"'/ADD:1D+'" + NO_OFFSET),
        (["/ADD:1 D", "N"], b"'/ADD:1 D'" + NO_OFFSET),
        (["/ADD:-1D,+2H", "N"], b"'/ADD:-1D,+2H'" + NO_OFFSET),
        (["/add:yesterday", "N"], b"'/add:yesterday'" + NO_OFFSET),
        # Empty, without ':', twice, together.
        (["/FILE:", "N"], b"'/FILE:' has an empty path"),
        (["/AT", "N"], b"'/AT' needs ':' and a moment"),
        (["/FILE", "N"], b"'/FILE' needs ':' and a path"),
        (["/ADD", "N"], b"'/ADD' needs ':' and an offset"),
        (["/F", "N"], b"'/F' needs ':' and a pattern"),
        (["/EPOCH:1", "N"], b"'/EPOCH' takes no value"),
        (["/AGE:1D", "N"], b"'/AGE' takes no value"),
        (["/AT:@0", "/AT:@1", "N"], b"'/AT:' is given twice"),
        (["/FILE:.", "/FILE:.", "N"], b"'/FILE:' is given twice"),
        (["/ADD:1D", "/add:2D", "N"], b"'/ADD:' is given twice"),
        (["/EPOCH", "/EPOCH", "N"], b"'/EPOCH' is given twice"),
        (["/AGE", "/age", "N"], b"'/AGE' is given twice"),
        (["/AT:@0", "/FILE:.", "N"], b"'/FILE:' cannot go with '/AT:'"),
        (["/FILE:.", "/AT:@0", "N"], b"'/AT:' cannot go with '/FILE:'"),
        (["/ISO", "/EPOCH", "N"], b"'/EPOCH' cannot go with '/ISO'"),
        (["/EPOCH", "/AGE", "N"], b"'/AGE' cannot go with '/EPOCH'"),
        (["/AGE", "/F:yy", "N"], b"'/F:' cannot go with '/AGE'"),
        (["/AGE", "/WMIC", "/PRINT"], b"'/WMIC' cannot go with '/AGE'"),
        (["/EPOCH", "/ISO", "/PRINT"], b"'/ISO' cannot go with '/EPOCH'"),
        # Quotes: unclosed, or holding what the command processor acts on.
        (["/F:'abc", "N"], UNCLOSED),
        (["/F:yyyy'", "N"], UNCLOSED),
        (["/F:'it''s", "N"], UNCLOSED),
        (["/F:'''", "N"], UNCLOSED),
        (["/F:'%'", "N"], b"unsafe character '%' in /F:"),
        (["/F:'a&b'", "N"], b"unsafe character '&' in /F:"),
        (["/F:'|'", "N"], b"unsafe character '|' in /F:"),
        (["/F:'<'", "N"], b"unsafe character '<' in /F:"),
        (["/F:'>'", "N"], b"unsafe character '>' in /F:"),
        (["/F:'^'", "N"], b"unsafe character '^' in /F:"),
        (["/F:'\"'", "N"], b"unsafe character '\"' in /F:"),
        # The 64 bytes of the longest value: a name counts 9.
        (["/F:" + "mmmm." * 6 + "LLLLL", "N"], TOO_LONG),
        (["/F:" + "dddd." * 6 + "LLLLL", "N"], TOO_LONG),
        (["/F:" + "ddd." * 16 + "L", "N"], TOO_LONG),
        (["/F:'" + "L" * 65 + "'", "N"], TOO_LONG),
        (["/F:" + "''" * 65, "N"], TOO_LONG),
        (["/F:" + "zz." * 21 + "LL", "N"], TOO_LONG),
        (["/F:" + "wwww-" * 12 + "yyyyL", "N"], TOO_LONG),
        # An option after the name, its first 40 bytes; 1.1 ignored it.
        (["NAME", "/UTC"], b"'/UTC'" + FOLLOWS),
        (["/F:yyyy", "mm", "/PRINT"], b"'/PRINT'" + FOLLOWS),
        (["NAME", "X", "/iso"], b"'/iso'" + FOLLOWS),
        (["NAME", "/AT:@0"], b"'/AT:@0'" + FOLLOWS),
        (["NAME", "/x"], b"'/x'" + FOLLOWS),
        (["NAME", "/A MYV=7"], b"'/A MYV=7'" + FOLLOWS),
        (["NAME", "/" + "Q" * 50], b"'/" + b"Q" * 39 + b"'" + FOLLOWS),
        # /PARTS would set the part before the '='.
        (["/PARTS", "A=B"],
         b"'/PARTS' cannot go with '=' in the variable name"),
        (["/UTC", "/PARTS", "/ISO", "X=1"],
         b"'/PARTS' cannot go with '=' in the variable name"),
        # Moments outside 1601 to 9999: in UTC, in local time without /UTC,
        # before and after /ADD:.
        (["/AT:1600-12-31T23:59:59.999Z", "/UTC", "N"], OUT_OF_RANGE),
        (["/AT:@253402300800", "/UTC", "N"], OUT_OF_RANGE),
        (["/AT:@-11644473600.001", "/UTC", "N"], OUT_OF_RANGE),
        (["/AT:@253402300800", "/UTC", "/ADD:-1D", "N"], OUT_OF_RANGE),
        (["/AT:1601-01-01T00:00:00Z", "/UTC", "/ADD:-1S", "N"],
         OUT_OF_RANGE),
        (["/AT:9999-12-31T00:00:00Z", "/UTC", "/ADD:+1D", "N"],
         OUT_OF_RANGE),
        (["/AT:2024-03-15", "/ADD:+999999Y", "N"], OUT_OF_RANGE),
        (["/ADD:-999999W", "N"], OUT_OF_RANGE),
        (["/ADD:+999999W", "/PRINT"], OUT_OF_RANGE),
        (["/AT:1601-01-01T00:00:00Z", "N"], OUT_OF_RANGE,
         "America/St_Johns"),
        (["/AT:9999-12-31T23:59:59Z", "N"], OUT_OF_RANGE, "Asia/Kathmandu"),
        (["/AT:9999-12-31T23:59:59Z", "/PRINT", "/EPOCH"], OUT_OF_RANGE,
         "Asia/Kathmandu"),
        (["/AT:9999-12-31", "/ADD:+1D", "N"], OUT_OF_RANGE, "Asia/Kathmandu"),
        (["/FILE:missing.log", "N"],
         b"cannot read the time of 'missing.log': File not found"),
    ]

    def test_refused_without_touching_the_file(self):
        for args, message, *zone in self.CASES:
            zone = zone[0] if zone else "UTC"
            with self.subTest(args=args, zone=zone):
                self.assert_refused(
                    lambda: run(args, self.dir, env={"TZ": zone}), message)

    def test_arguments_after_the_name_that_are_no_option_are_ignored(self):
        for args in (["NAME", "/1"], ["NAME", "/?"], ["NAME", "-UTC"],
                     ["NAME", "x/UTC"], ["NAME", "/"], ["NAME", "//UTC"],
                     ["NAME", "", "/-x"]):
            with self.subTest(args=args):
                self.remove_bat()
                result = run(args, self.dir)
                self.assertEqual((0, b"", b""),
                                 (result.status, result.out, result.err))
                self.assertRegex(self.read_bat(),
                                 rb"\ASET NAME=\d{6}-\d{6}\r\n\Z")

    def test_the_years_1601_and_9999_are_taken(self):
        # The first and last moments in UTC, and in local time where the
        # zone's offset keeps them in the years.
        cases = [("UTC", "1601-01-01T00:00:00Z", FIRST_MS),
                 ("UTC", "9999-12-31T23:59:59.999Z", LAST_MS),
                 ("America/St_Johns", "9999-12-31T23:59:59.999Z", LAST_MS),
                 ("Asia/Kathmandu", "1601-01-01T00:00:00Z", FIRST_MS)]
        for zone, at, ms in cases:
            tz = zoneinfo.ZoneInfo(zone)
            for options in (["/UTC", "/PRINT", "/ISO"],
                            ["/PRINT", "/EPOCH"], ["/UTC", "/PARTS", "N"]):
                args = ["/AT:" + at, *options]
                with self.subTest(zone=zone, args=args):
                    self.assert_run(
                        lambda: run(args, self.dir, env={"TZ": zone}), args,
                        at_ms(ms, tz))


class RacingRuns(TempDirTestCase):
    def test_two_writers_leave_one_whole_line(self):
        # A long and a short name: were the file emptied before the other
        # run's write, the short line would land over the long one's head.
        names = ["L" * 36, "S"]
        lines = re.compile(rb"SET (%s)=\d{6}-\d{6}\r\n" %
                           b"|".join(n.encode() for n in names))
        for round_number in range(200):
            runs = [subprocess.Popen([EXE, name], cwd=self.dir,
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     env={"TZ": "UTC"})
                    for name in names]
            results = [(run.wait(), run.stdout.read(), run.stderr.read())
                       for run in runs]
            for run in runs:
                run.stdout.close()
                run.stderr.close()
            content = self.read_bat()
            self.assertEqual([(0, b"", b"")] * 2, results,
                             "round %d" % round_number)
            self.assertRegex(content, lines.pattern + rb"\Z",
                             "round %d" % round_number)



class HeldFile(TempDirTestCase):
    def test_gives_up_on_a_held_file_after_about_two_seconds(self):
        self.write_bat(b"SET HELD=240315-093005\r\n")
        # The program's wait, 200 pauses of 10 ms, taken by this process too
        # while the program waits, so that both stretch alike on a machine
        # busy with other work.
        pauses = []

        def pause():
            start = time.monotonic()
            for _ in range(200):
                time.sleep(0.01)
            pauses.append(time.monotonic() - start)
        with open(self.bat, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            beside = threading.Thread(target=pause)
            start = time.monotonic()
            beside.start()
            result = run(["NEW"], self.dir)
            waited = time.monotonic() - start
            beside.join()
        self.assertRegex(result.err, report(b"I/O error 11."))
        self.assertEqual((1, b""), (result.status, result.out))
        # About two seconds: bounds, not a timing. A pause lasts at least
        # what it asks; a wait of several times as many pauses as those
        # taken beside it fails, however slow the machine.
        self.assertGreater(waited, 1.5)
        self.assertLess(waited, 2 * pauses[0] + 2,
                        f"the same pauses took {pauses[0]:.2f} s here")
        self.assertEqual(b"SET HELD=240315-093005\r\n", self.read_bat())

    def test_waits_for_a_writer_that_lets_go(self):
        self.write_bat(b"SET HELD=240315-093005\r\n")
        with open(self.bat, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            child = subprocess.Popen([EXE, "NEW"], cwd=self.dir,
                                     env={"TZ": "UTC"})
            time.sleep(0.3)
            self.assertIsNone(child.poll())
        self.assertEqual(0, child.wait(timeout=10))
        self.assertRegex(self.read_bat(), rb"\ASET NEW=\d{6}-\d{6}\r\n\Z")


class FailureReport(TempDirTestCase):
    """Every road by which a write fails, each reached for real."""

    def setUp(self):
        super().setUp()
        # Where an unprivileged user can run the program from.
        os.chmod(self.dir, 0o755)
        self.exe = os.path.join(self.dir, "quorvanta")
        shutil.copy(EXE, self.exe)

    def test_read_only_file_is_kept(self):
        os.chmod(self.dir, 0o777)
        self.write_bat(b"SET OLD=240315-093005\r\n")
        os.chmod(self.bat, 0o444)
        result = run(["NEW"], self.dir, self.exe, prefix=NOBODY)
        self.assert_failure(result, b"File access denied.")
        self.assertEqual(b"SET OLD=240315-093005\r\n", self.read_bat())

    def test_directory_without_write_permission(self):
        result = run(["NEW"], self.dir, self.exe, prefix=NOBODY)
        self.assert_failure(result, b"File access denied.")
        self.assertFalse(os.path.exists(self.bat))

    def test_file_name_taken_by_a_directory(self):
        os.mkdir(self.bat)
        self.assert_failure(run(["NEW"], self.dir, self.exe),
                            b"File access denied.")

    def test_full_disk_fails_at_the_close(self):
        os.symlink("/dev/full", self.bat)
        self.assert_failure(run(["NEW"], self.dir, self.exe), b"Disk full.")

    def test_file_size_limit(self):
        result = subprocess.run(
            ["sh", "-c", 'ulimit -f 0 && exec "$0" NEW', self.exe],
            cwd=self.dir, capture_output=True)
        # EFBIG, not death by SIGXFSZ.
        self.assert_failure(Run(result), b"I/O error 27.")

    def test_removed_current_directory(self):
        gone = os.path.join(self.dir, "gone")
        os.mkdir(gone)
        result = subprocess.run(
            ["sh", "-c", 'cd "$1" && rmdir "$1" && exec "$0" NEW',
             self.exe, gone], cwd=self.dir, capture_output=True)
        self.assert_failure(Run(result), b"File not found.")

    def test_standard_output_failing_during_usage(self):
        cases = [
            ("full", "exec >/dev/full", b"Disk full."),
            ("closed", "exec >&-", b"I/O error 9."),
        ]
        for what, redirect, message in cases:
            for args in ([], ["--version"], ["/PRINT"], ["/PRINT", "/ISO"]):
                with self.subTest(what, args=args):
                    result = subprocess.run(
                        ["sh", "-c", redirect + ' && exec "$0" "$@"',
                         self.exe, *args],
                        cwd=self.dir, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)
                    self.assert_failure(Run(result), message)

    def test_pipe_closed_by_its_reader(self):
        reader, writer = os.pipe()
        os.close(reader)
        try:
            result = run([], self.dir, self.exe, stdout=writer)
        finally:
            os.close(writer)
        self.assertEqual(1, result.status)
        self.assertRegex(result.err, report(b"I/O error 32."))

    def test_renamed_executable_is_named(self):
        renamed = os.path.join(self.dir, "stamp-copy")
        os.rename(self.exe, renamed)
        os.mkdir(self.bat)
        self.assert_failure(run(["NEW"], self.dir, renamed),
                            b"File access denied.", module=b"stamp-copy")

    def test_open_and_close_failures_have_different_locations(self):
        os.mkdir(self.bat)
        at_open = self.assert_failure(run(["NEW"], self.dir, self.exe),
                                      b"File access denied.")
        os.rmdir(self.bat)
        os.symlink("/dev/full", self.bat)
        at_close = self.assert_failure(run(["NEW"], self.dir, self.exe),
                                       b"Disk full.")
        self.assertNotEqual(at_open, at_close)
        # The same failure is reported at the same place every time.
        self.assertEqual(at_close, self.assert_failure(
            run(["NEW"], self.dir, self.exe), b"Disk full."))


if __name__ == "__main__":
    EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main()

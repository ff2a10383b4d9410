#!/usr/bin/env python3
"""Runs the built quorvanta in fresh temporary directories and compares its
exit status, standard output, standard error and TMPSET.BAT byte for byte.

Usage: e2e_test.py PATH_TO_QUORVANTA [unittest options]

The environment variable QUORVANTA_VERSION holds the version the program
should report.
"""

import datetime
import fcntl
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

from program_output import HELP, USAGE, VERSION

EXE = ""

# Root ignores permission bits, so the cases about them run the program as
# this unprivileged user.
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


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

    def assert_failure(self, result, message, module=b"quorvanta"):
        """Status 1, nothing on standard output, the report on standard error;
        returns the location it printed."""
        self.assertEqual(1, result.status)
        self.assertEqual(b"", result.out)
        match = report(message, module).match(result.err)
        self.assertIsNotNone(match, result.err)
        return match.group(1)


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


UTC = datetime.timezone.utc

# The tokens of a pattern, by the letter they repeat, and the digits of each.
TOKENS = {"yyyy": "%04d", "yy": "%02d", "mm": "%02d", "dd": "%02d",
          "hh": "%02d", "nn": "%02d", "ss": "%02d", "zzz": "%03d", "w": "%d"}


def fields(moment):
    """The value of each token at the aware datetime moment."""
    return {"yyyy": moment.year, "yy": moment.year % 100, "mm": moment.month,
            "dd": moment.day, "hh": moment.hour, "nn": moment.minute,
            "ss": moment.second, "zzz": moment.microsecond // 1000,
            "w": moment.isoweekday()}


def filled(pattern, moment):
    """The pattern with its tokens filled in at moment, as bytes."""
    values = fields(moment)

    def token(match):
        text = match.group(0).lower()
        return TOKENS[text] % values[text]
    return re.sub(r"(?i)y{4}|y{2}|m{2}|d{2}|h{2}|n{2}|s{2}|z{3}|w", token,
                  pattern).encode()


def expected_value(options, moment):
    """The value that options (the command line's, upper-cased) give at the
    aware datetime moment, written independently of the program."""
    utc = "/UTC" in options
    if utc:
        moment = moment.astimezone(UTC)
    offset = int(moment.utcoffset().total_seconds()) // 60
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


def expected_output(args, moment):
    """(standard output, TMPSET.BAT's bytes or None) of a run with args at
    moment."""
    options = [a.upper() if not a.upper().startswith("/F:") else a
               for a in args if a.startswith("/")]
    value = expected_value([o if o.startswith("/F:") else o.upper()
                            for o in options], moment)
    if "/PRINT" in options:
        return value + b"\r\n", None
    name = [a for a in args if not a.startswith("/")][0].encode()
    content = b"SET " + name + b"=" + value + b"\r\n"
    if "/PARTS" in options:
        if "/UTC" in options:
            moment = moment.astimezone(UTC)
        parts = fields(moment)
        for suffix, token in (("YEAR", "yyyy"), ("MONTH", "mm"), ("DAY", "dd"),
                              ("HOUR", "hh"), ("MINUTE", "nn"),
                              ("SECOND", "ss"), ("MS", "zzz"),
                              ("WEEKDAY", "w")):
            content += b"SET %s_%s=%s\r\n" % (
                name, suffix.encode(), (TOKENS[token] % parts[token]).encode())
    return b"", content


# Option sets for each shape, with and without /UTC, /PARTS and /PRINT.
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
]

ZONES = ["Asia/Kathmandu", "America/St_Johns", "Pacific/Kiritimati",
         "Pacific/Pago_Pago", "UTC"]


class PinnedClock(TempDirTestCase):
    """Every option's bytes at moments pinned by faketime, which works by
    preloading a library into a dynamically linked program: a static build
    skips these, and the unit tests and the runs below cover it."""

    # Local times, each unambiguous in its zone: offsets of +05:45, -03:30
    # and -02:30 on either side of a daylight-saving change, +14:00, -11:00
    # and 0, the last millisecond of a year, and each weekday.
    MOMENTS = [
        ("Asia/Kathmandu", "2024-03-15 09:30:05.412"),     # Friday
        ("Asia/Kathmandu", "2024-03-14 00:00:00.001"),     # Thursday
        ("America/St_Johns", "2024-03-10 01:59:59.500"),   # Sunday, -03:30
        ("America/St_Johns", "2024-03-10 03:00:00.250"),   # the same, -02:30
        ("America/St_Johns", "2024-11-02 23:59:59.999"),   # Saturday
        ("Pacific/Kiritimati", "2024-12-31 23:59:59.999"),  # Tuesday
        ("Pacific/Pago_Pago", "2025-01-01 00:00:00.000"),  # Wednesday
        ("UTC", "2023-12-31 23:59:59.999"),                # Sunday
        ("UTC", "2024-03-11 12:00:00.000"),                # Monday
    ]

    @classmethod
    def setUpClass(cls):
        probe = cls.pinned_run(["/PRINT", "/F:yyyymmddhhnnsszzz"], "UTC",
                               "2001-02-03 04:05:06.789", tempfile.gettempdir())
        if probe.out != b"20010203040506789\r\n":
            raise unittest.SkipTest(
                "faketime cannot pin this program's clock (a statically "
                "linked program loads no preloaded library): it printed %r" %
                probe.out)

    @staticmethod
    def pinned_run(args, zone, local_time, cwd):
        # A sanitizer build would refuse a library preloaded before its own.
        # faketime reads the fraction as a binary float: half a millisecond
        # more keeps .789 from reading as .788999.
        return run(args, cwd,
                   env={"TZ": zone, "ASAN_OPTIONS": "verify_asan_link_order=0"},
                   prefix=["faketime", "-f", local_time + "5"])

    def test_every_option_at_pinned_moments(self):
        for zone, local_time in self.MOMENTS:
            moment = datetime.datetime.fromisoformat(local_time).replace(
                tzinfo=zoneinfo.ZoneInfo(zone))
            for args in OPTION_RUNS:
                with self.subTest(zone=zone, time=local_time, args=args):
                    if os.path.exists(self.bat):
                        os.remove(self.bat)
                    result = self.pinned_run(args, zone, local_time, self.dir)
                    out, content = expected_output(args, moment)
                    self.assertEqual((0, out, b""),
                                     (result.status, result.out, result.err))
                    if content is None:
                        self.assertFalse(os.path.exists(self.bat))
                    else:
                        self.assertEqual(content, self.read_bat())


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
        (["/F:yyy", "NAME"],
         b"'yyy' in /F: is no token: yyyy yy mm dd hh nn"
         b" ss zzz w"),
        (["/F:Day", "NAME"],
         b"'D' in /F: is no token: yyyy yy mm dd hh nn"
         b" ss zzz w"),
        (["/F:zz", "NAME"],
         b"'zz' in /F: is no token: yyyy yy mm dd hh nn"
         b" ss zzz w"),
        (["/F:yyyymmdd-hhmmss", "NAME"],
         b"'mm' after 'hh' in /F: is the month; minutes are 'nn'"),
        (["/F:hh:MM", "NAME"],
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


class ConcurrentRuns(TempDirTestCase):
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

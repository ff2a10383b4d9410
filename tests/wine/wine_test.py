#!/usr/bin/env python3
"""End-to-end tests of the Windows executable under Wine's command processor:
what only Linux can set up. The cases that need nothing but Windows itself
are the Windows test program's (tests/windows/); these run Wine as another
user, on a full disk and under other locales, and run many generated names.

Usage: wine_test.py WINE QUORVANTA_EXE [unittest arguments]

WINE is the Wine loader for the executable's target: /usr/lib/wine/wine64
for x86_64, /usr/lib/wine/wine for i686, and for ARM64 the wine64 of a Wine
for arm64, which takes this machine's paths; the wineserver beside WINE is
the one used. Every case runs
from a batch file under `WINE cmd /c`, so the command line reaches the
program exactly as a script writes it, from a command processor built for
the same machine. The batch redirects the program's output to files and
stores %ERRORLEVEL% on the next line; the test compares those bytes exactly.
The run works in a folder of its own under the temporary directory, with a
copy of the executable, a Wine prefix, home and temporary directory for
each user, and one persistent wineserver per user for the whole run. The
environment variable QUORVANTA_VERSION holds the version the program should
report.
"""
import calendar
import datetime
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zoneinfo
from pathlib import Path

WINE = WINESERVER = EXE = ROOT = None
PREFIX = NOBODY = None  # The WinePrefix of the current user and of nobody.

# A POSIX zone 5:45 east of UTC: a stamp in UTC, or in the machine's zone,
# does not match.
ZONE = "QVT-5:45"
ZONE_OFFSET = 5 * 3600 + 45 * 60

NOBODY_ID = 65534

# Wine takes ANSI and OEM code page 932 from this locale.
JAPANESE = "ja_JP.UTF-8"

# The expected texts are those of the Linux end-to-end tests, one folder up.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir))
from program_output import HELP, USAGE, VERSION  # noqa: E402

# What the names that are options give: status, standard output and error.
OPTIONS = {b"/?": (b"1\r\n", HELP, b""), b"--help": (b"1\r\n", HELP, b""),
           b"--version": (b"0\r\n", VERSION, b"")}

STAMP = rb"\d{6}-\d{6}"

# How many times a run is made where Wine's cmd could not start the program
# (cmd_could_not_start).
ATTEMPTS = 3


def cmd_could_not_start(status, error):
    """Whether a batch's run of the program is one that Wine's cmd could not
    start at all, which it does now and then under emulation: the status cmd
    sets then, 9009, and on standard error cmd's own line that it cannot
    recognize the command. A status of 9009 with any other standard error is
    the program's own, and a fault: its statuses are 0 and 1."""
    return status == b"9009\r\n" and re.fullmatch(
        rb"Can't recognize '[^\r\n]*' as an internal or external command, "
        rb"or batch script\.\r?\n", error or b"") is not None


def runs_cmd_could_not_start(run):
    """Whether any of the program's runs in a batch is one that cmd could not
    start: each status file beside its file of standard error, as the cases
    name them (status.txt and stderr.txt, NAME-status.txt and NAME-err.txt,
    status.N and err.N)."""
    for path in run.directory.iterdir():
        name = path.name
        if name == "status.txt":
            error = "stderr.txt"
        elif name.endswith("-status.txt"):
            error = name[:-len("-status.txt")] + "-err.txt"
        elif name.startswith("status.") and name[7:].isdigit():
            error = "err." + name[7:]
        else:
            continue
        if cmd_could_not_start(run.read(name), run.read(error)):
            return True
    return False


def windows_path(path):
    """The path on drive Z:, which Wine maps to the Unix root."""
    return "Z:" + str(path).replace("/", "\\")


def local_stamps(first, last):
    """The stamps of the zone's local time for each second from first to
    last, as time.time() readings."""
    return {
        time.strftime("%y%m%d-%H%M%S",
                      time.gmtime(second + ZONE_OFFSET)).encode()
        for second in range(int(first), int(last) + 1)
    }


class WinePrefix:
    """A Wine prefix, home and temporary directory under root, with a
    persistent wineserver, used as the current user or as nobody."""

    def __init__(self, root, as_nobody):
        self.root = root
        self.as_nobody = as_nobody
        self.command_prefix = (["setpriv", "--reuid=%d" % NOBODY_ID,
                                "--regid=%d" % NOBODY_ID, "--clear-groups"]
                               if as_nobody else [])
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "WINEPREFIX": str(root / "prefix"),
            "HOME": str(root / "home"),
            "TMPDIR": str(root / "tmp"),
            # The loader starts this server too, so that -p and -k below
            # reach the one it talks to.
            "WINESERVER": WINESERVER,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            # Wine takes its code pages from the locale's name, C giving ANSI
            # 1252 and OEM 437, and the Unix file names' encoding from its
            # character set: only with UTF-8 do names above 127 map back.
            "LC_ALL": "C.UTF-8",
            "LANG": "C.UTF-8",
            "TZ": ZONE,
        }

    def make_directory(self, path):
        path.mkdir(parents=True, exist_ok=True)
        if self.as_nobody:
            os.chown(path, NOBODY_ID, NOBODY_ID)

    def give_contents(self, directory):
        if self.as_nobody:
            for path in directory.iterdir():
                os.chown(path, NOBODY_ID, NOBODY_ID, follow_symlinks=False)

    def run(self, args, cwd=None, timeout=120, locale=None, zone=None,
            **kwargs):
        """Runs args; locale, a Unix locale's name, gives Wine's processes
        its code pages in place of C.UTF-8's, and zone, a zone's name for
        TZ, their time zone in place of ZONE."""
        env = self.env
        if locale:
            env = dict(env, LC_ALL=locale, LANG=locale)
        if zone:
            env = dict(env, TZ=zone)
        return subprocess.run(self.command_prefix + args, env=env, cwd=cwd,
                              timeout=timeout, **kwargs)

    def start(self):
        for name in ("prefix", "home", "tmp"):
            self.make_directory(self.root / name)
        # A server left running by an interrupted run would refuse -p.
        self.run([WINESERVER, "-k"], stderr=subprocess.DEVNULL)
        self.run([WINESERVER, "-p"], check=True)
        # The first start fills a new prefix, which takes seconds. Wine's
        # services outlive the run and keep its standard streams open, so
        # nothing here reads them through a pipe.
        self.run([WINE, "cmd", "/c", "exit"], check=True,
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                 timeout=300)

    def stop(self):
        self.run([WINESERVER, "-k"])

    def run_batch(self, directory, lines, console=False, locale=None,
                  zone=None, timeout=120):
        """Runs the batch file of lines in directory; returns what cmd wrote
        to its standard output. With console, cmd runs on a terminal of its
        own, which gives it a console whose code page it can change; locale
        and zone are as in run; a batch that runs longer than timeout seconds
        fails."""
        batch = directory / "case.bat"
        # cmd reads a batch file in the OEM code page.
        batch.write_bytes(b"\r\n".join([b"@echo off"] + lines) + b"\r\n")
        command = [WINE, "cmd", "/c", windows_path(batch)]
        if console:
            command = ["script", "-qec", shlex.join(command), "/dev/null"]
        output = directory / "console.out"
        with open(output, "wb") as out:
            self.run(command, cwd=directory, stdin=subprocess.DEVNULL,
                     stdout=out, locale=locale, zone=zone, timeout=timeout)
        return output.read_bytes()


class Run:
    """The files a batch left in its directory."""

    def __init__(self, directory, console):
        self.directory = directory
        self.console = console  # cmd's own standard output

    def read(self, name):
        path = self.directory / name
        return path.read_bytes() if path.is_file() else None


def program():
    return windows_path(EXE).encode()


def captured(command):
    """The batch lines that run command with its output in files and store
    its status."""
    return [command + b" >stdout.txt 2>stderr.txt",
            b">status.txt echo %ERRORLEVEL%"]


class CouldNotStart(unittest.TestCase):
    def test_any_run_of_a_batch_that_cmd_could_not_start_is_found(self):
        line = (b"Can't recognize 'Z:\\q\\quorvanta.exe /PRINT' as an "
                b"internal or external command, or batch script.\r\n")
        cases = [
            ({"status.txt": b"0\r\n", "stderr.txt": b""}, False),
            ({"status.txt": b"9009\r\n", "stderr.txt": line}, True),
            ({"iso-status.txt": b"9009\r\n", "iso-err.txt": line}, True),
            ({"status.3": b"9009\r\n", "err.3": line}, True),
            # The program's own 9009, or cmd's line beside another status.
            ({"status.3": b"9009\r\n", "err.3": b"other\r\n"}, False),
            ({"iso-status.txt": b"1\r\n", "iso-err.txt": line}, False),
            ({"status.x": b"9009\r\n", "err.x": line}, False),
        ]
        for files, expected in cases:
            with self.subTest(files=sorted(files)):
                with tempfile.TemporaryDirectory() as directory:
                    for name, text in files.items():
                        (Path(directory) / name).write_bytes(text)
                    self.assertEqual(expected, runs_cmd_could_not_start(
                        Run(Path(directory), b"")))


class WineTest(unittest.TestCase):

    def run_batch(self, lines, prepare=None, prefix=None, console=False,
                  locale=None, zone=None, timeout=120, tried_again=True):
        """Runs lines as a batch file in a fresh directory. prepare(directory)
        sets it up first; with console, cmd runs on a console; locale, a Unix
        locale's name, sets Wine's code pages. A batch in which cmd could not
        start one of the program's runs is tried again, unless tried_again is
        false (the caller tries those runs again itself)."""
        prefix = prefix or PREFIX
        for attempt in range(1, ATTEMPTS + 1):
            directory = self.case_directory(prefix)
            if prepare:
                prepare(directory)
                prefix.give_contents(directory)
            output = prefix.run_batch(directory, lines, console, locale, zone,
                                      timeout)
            run = Run(directory, output)
            if not tried_again or not runs_cmd_could_not_start(run):
                return run
            print("%s: cmd could not start the program (errorlevel 9009), "
                  "attempt %d of %d" % (self.id(), attempt, ATTEMPTS),
                  file=sys.stderr)
        self.fail("cmd could not start the program in %d attempts: %r"
                  % (ATTEMPTS, run.read("stderr.txt")))

    def case_directory(self, prefix):
        """Returns a new empty directory for one run, owned by prefix's
        user."""
        self.runs = getattr(self, "runs", 0) + 1
        directory = ROOT / "work" / ("%s-%d" % (self._testMethodName,
                                                self.runs))
        shutil.rmtree(directory, ignore_errors=True)
        prefix.make_directory(directory)
        return directory

    def assert_stamp_line(self, name, run):
        self.assertRegex(run.read("TMPSET.BAT"),
                         rb"\ASET " + re.escape(name) + b"=" + STAMP +
                         rb"\r\n\Z")

    def test_failure_report(self):
        """What only Linux sets up: a user Wine runs as, for whom a read-only
        file is one (root writes it), and a full disk. The other failed opens
        are the Windows test program's."""
        def old_file(d):
            (d / "TMPSET.BAT").write_bytes(b"SET OLD=1\r\n")

        def old_file_kept(run):
            return run.read("TMPSET.BAT") == b"SET OLD=1\r\n"

        def full_disk(d):
            (d / "TMPSET.BAT").symlink_to("/dev/full")

        def full_disk_kept(run):
            return (run.directory / "TMPSET.BAT").is_symlink()

        # (what, preparation, batch lines before the run, check of what
        #  became of TMPSET.BAT, the call site that fails, message, as nobody)
        cases = [
            ("read-only file", old_file, [b"attrib +r TMPSET.BAT"],
             old_file_kept, "open", b"File access denied.", True),
            ("full disk", full_disk, [], full_disk_kept, "close",
             b"I/O error 112.", False),
        ]
        locations = {}
        for (what, prepare, before, kept, site, message,
             as_nobody) in cases:
            with self.subTest(what):
                if as_nobody and NOBODY is None:
                    self.skipTest("needs root, to run Wine as nobody")
                run = self.run_batch(before + captured(program() + b" X"),
                                     prepare=prepare,
                                     prefix=NOBODY if as_nobody else PREFIX)
                self.assertEqual(b"1\r\n", run.read("status.txt"))
                self.assertEqual(b"", run.read("stdout.txt"))
                report = run.read("stderr.txt")
                match = re.fullmatch(
                    rb"Exception EInOutError in module " +
                    re.escape(EXE.name.encode()) +
                    rb" at ([0-9A-F]{8})\.\r\n" + re.escape(message) +
                    rb"\r\n\r\n", report)
                self.assertTrue(match, report)
                self.assertTrue(kept(run))
                locations[site] = match.group(1)
        # The location tells the failed call apart.
        if "open" in locations:
            self.assertNotEqual(locations["open"], locations["close"])

    def test_report_holds_a_name_that_fills_its_260_bytes(self):
        """The report keeps 260 bytes of the exe's name, in the console's code
        page. A Linux file name has 255 bytes at most, and no code page a
        console starts in writes a character in more bytes than UTF-8 does;
        UTF-7 writes a tilde as five, +AH4-, so 56 bytes fill the 260. Wine's
        cmd writes nothing into a file in UTF-7: the status is written after
        switching back to 437."""
        name = "~" * 51 + "a.exe"

        def prepare(directory):
            (directory / "TMPSET.BAT").mkdir()
            shutil.copy(EXE, directory / name)

        run = self.run_batch(
            [b"chcp 65000 >nul", b"if errorlevel 1 exit /b",
             b'"' + name.encode() + b'" X >stdout.txt 2>stderr.txt',
             b"set status=%ERRORLEVEL%", b"chcp 437 >nul",
             b">status.txt echo %status%"],
            prepare=prepare, console=True)
        if run.read("status.txt") is None:
            self.skipTest("this cmd cannot switch to code page 65000")
        self.assertEqual((b"1\r\n", b""),
                         (run.read("status.txt"), run.read("stdout.txt")))
        self.assertRegex(run.read("stderr.txt"),
                         rb"\AException EInOutError in module " +
                         re.escape(b"+AH4-" * 51 + b"a.exe") +
                         rb" at [0-9A-F]{8}\.\r\nFile access denied\.\r\n"
                         rb"\r\n\Z")

    def test_usage_to_full_disk_is_reported(self):
        run = self.run_batch([program() + b" >Z:\\dev\\full 2>stderr.txt",
                              b">status.txt echo %ERRORLEVEL%"])
        self.assertEqual(b"1\r\n", run.read("status.txt"))
        self.assertRegex(run.read("stderr.txt"),
                         rb"\AException EInOutError in module " +
                         re.escape(EXE.name.encode()) +
                         rb" at [0-9A-F]{8}\.\r\nI/O error 112\.\r\n\r\n\Z")

    def test_generated_names_set_only_the_named_variable(self):
        """For many names, each run and CALLed in turn: "/?" and "--help"
        give the usage text, "--version" the version, and neither they nor a
        refused name change a variable; any other sets just the
        variable SET names, the text before its first '=' without the leading
        blanks."""
        seed = int(os.environ.get("QUORVANTA_NAME_SEED", "1215"))
        names = generated_names(random.Random(seed), 150)
        # For each name, the batch run that ran it and the stamps of that
        # run's seconds. A name whose program Wine's cmd could not start is
        # run again, alone of them, in a batch of its own.
        results = {}
        left = list(range(len(names)))
        for attempt in range(1, ATTEMPTS + 1):
            lines = []
            for i in left:
                lines += name_lines(i, names[i])
            before = time.time()
            # A name's run takes 0.3 s under emulation: a batch that hangs
            # fails after 2 s a name, which a busy machine does not reach.
            run = self.run_batch(lines, timeout=60 + 2 * len(left),
                                 tried_again=False)
            stamps = local_stamps(before, time.time())
            for i in left:
                results[i] = (run, stamps)
            left = [i for i in left
                    if cmd_could_not_start(run.read("status.%d" % i),
                                           run.read("err.%d" % i))]
            if not left:
                break
            print("%s: cmd could not start the program for %d names "
                  "(errorlevel 9009), attempt %d of %d: %r"
                  % (self.id(), len(left), attempt, ATTEMPTS,
                     [names[i] for i in left]), file=sys.stderr)
        accepted = 0
        for i, name in enumerate(names):
            with self.subTest(seed=seed, name=name):
                run, stamps = results[i]
                status = run.read("status.%d" % i)
                old = variables(run.read("before.%d" % i))
                new = variables(run.read("after.%d" % i))
                option = OPTIONS.get(name.lstrip(b" "))
                if option is not None:
                    self.assertEqual(option, (status, run.read("out.%d" % i),
                                              run.read("err.%d" % i)))
                    self.assertIsNone(run.read("bat.%d" % i))
                    self.assertEqual(old, new)
                    continue
                self.assertEqual(b"", run.read("out.%d" % i))
                if status == b"1\r\n":
                    self.assertRegex(run.read("err.%d" % i),
                                     rb"\AQuorvanta: [^\r\n]+\r\n\Z")
                    self.assertIsNone(run.read("bat.%d" % i))
                    self.assertEqual(old, new)
                    continue
                self.assertEqual((b"0\r\n", b""),
                                 (status, run.read("err.%d" % i)))
                accepted += 1
                variable, equals, rest = name.lstrip(b" ").partition(b"=")
                changed = {key: value for key, value in new.items()
                           if old.get(key) != value}
                self.assertEqual([variable.upper()], list(changed))
                value = changed[variable.upper()]
                self.assertIn(value[-13:], stamps)
                self.assertEqual(rest + equals, value[:-13])
                self.assertEqual(set(old) | {variable.upper()}, set(new))
        # Most names are ordinary ones.
        self.assertGreater(accepted, len(names) // 2)

    def test_offset_is_the_zone_wine_takes_from_tz(self):
        """/WMIC and /ISO write the offset of the zone Wine takes from TZ,
        in minutes east and west of UTC, of quarter and half hours, and zero,
        beside that zone's local time."""
        # +05:45, -03:30 (-02:30 in daylight time, March to November),
        # +14:00 and 0.
        zones = ["Asia/Kathmandu", "America/St_Johns", "Pacific/Kiritimati",
                 "UTC"]
        for zone in zones:
            with self.subTest(zone):
                now = datetime.datetime.now(zoneinfo.ZoneInfo(zone))
                minutes = int(now.utcoffset().total_seconds()) // 60
                sign = b"-" if minutes < 0 else b"+"
                wmic_offset = sign + b"%03d" % abs(minutes)
                iso_offset = sign + b"%02d:%02d" % divmod(abs(minutes), 60)
                before = time.time()
                run = self.run_batch(
                    [program() + b" /PRINT /WMIC >wmic.txt 2>wmic-err.txt",
                     b">wmic-status.txt echo %ERRORLEVEL%",
                     program() + b" /PRINT /ISO >iso.txt 2>iso-err.txt",
                     b">iso-status.txt echo %ERRORLEVEL%"], zone=zone)
                seconds = range(int(before), int(time.time()) + 1)
                local = [datetime.datetime.fromtimestamp(
                    second, zoneinfo.ZoneInfo(zone)) for second in seconds]
                self.assertEqual((b"0\r\n", b"", b"0\r\n", b""),
                                 (run.read("wmic-status.txt"),
                                  run.read("wmic-err.txt"),
                                  run.read("iso-status.txt"),
                                  run.read("iso-err.txt")))
                wmic = run.read("wmic.txt")
                self.assertRegex(wmic, rb"\A\d{14}\.\d{3}000" +
                                 re.escape(wmic_offset) + rb"\r\n\Z")
                self.assertIn(wmic[:14], {t.strftime("%Y%m%d%H%M%S").encode()
                                          for t in local})
                iso = run.read("iso.txt")
                self.assertRegex(iso, rb"\A[-\d]{10}T[:\d]{8}" +
                                 re.escape(iso_offset) + rb"\r\n\Z")
                self.assertIn(iso[:19], {
                    t.strftime("%Y-%m-%dT%H:%M:%S").encode() for t in local})

    def test_moments_in_zones_against_zoneinfo(self):
        """/AT: and /ADD: in zones Wine takes from TZ, each value against
        Python's datetime and zoneinfo: the skipped and the doubled local
        times of America/St_Johns (2:00 at night, an hour) and
        Pacific/Chatham (2:45, an hour), a calendar step onto them, elapsed
        hours across them, ISO weeks at the ends of years in local time, and
        the first and last moments, 1601 and 9999, where local time may fall
        outside them. zoneinfo is the judge in the years where Windows's
        rules for the zone are the zone's history; in the others the rows
        give the offset of Windows's rules (see MOMENT_ROWS)."""
        for zone, rows in MOMENT_ROWS.items():
            lines = []
            for i, (arguments, _) in enumerate(rows):
                lines += [program() + b" /PRINT " + arguments +
                          b" >out.%d 2>err.%d" % (i, i),
                          b">status.%d echo %%ERRORLEVEL%%" % i]
            run = self.run_batch(lines, zone=zone, timeout=60 + 2 * len(rows))
            for i, (arguments, expected) in enumerate(rows):
                with self.subTest(zone=zone, arguments=arguments):
                    status = b"1\r\n" if expected.startswith(b"Quorvanta: ") \
                        else b"0\r\n"
                    out = b"" if status == b"1\r\n" else expected
                    err = expected if status == b"1\r\n" else b""
                    self.assertEqual(
                        (status, out, err),
                        (run.read("status.%d" % i), run.read("out.%d" % i),
                         run.read("err.%d" % i)))

    def test_file_gives_its_target_write_time_or_why_not(self):
        """/FILE: on files whose times are set here, to the nanosecond: a
        name with a blank and letters beyond ASCII, a folder, a link (its
        target's time), a file written a day before (/AGE); a missing file,
        and one that the user may not reach, which Linux alone sets up here
        (Wine as nobody, a folder closed to its owner)."""
        if NOBODY is None:
            self.skipTest("needs root, to run Wine as nobody")
        def prepare(d):
            folder = d / "with blank \u03a3\u00e9"
            folder.mkdir()
            for name, ns in FILE_TIMES.items():
                path = d / name
                if name.endswith(".log"):
                    path.write_bytes(b"x\r\n")
                os.utime(path, ns=(ns, ns))
            (d / "link.log").symlink_to(folder / "r\u00e9sum\u00e9.log")
            os.utime(d / "link.log", ns=(0, 0), follow_symlinks=False)
            day_before = time.time_ns() - 86400 * 10**9
            (d / "old.log").write_bytes(b"x\r\n")
            os.utime(d / "old.log", ns=(day_before, day_before))
            # Its owner will be nobody, who may not enter it either.
            closed = d / "closed"
            closed.mkdir()
            (closed / "a.log").write_bytes(b"x\r\n")
            closed.chmod(0)

        def utc_of(ns):
            return EPOCH + datetime.timedelta(milliseconds=ns // 10**6)

        def fields(ns):
            return value_of(utc_of(ns), "UTC", "fields", utc=True)

        folder = "with blank \u03a3\u00e9"
        rows = [
            ('"/FILE:%s\\a.log" /UTC "/F:yyyy-mm-dd hh:nn:ss.zzz"' % folder,
             fields(FILE_TIMES[folder + "/a.log"])),
            ('/FILE:"%s\\r\u00e9sum\u00e9.log" /UTC "/F:yyyy-mm-dd hh:nn:ss.zzz"'
             % folder, fields(FILE_TIMES[folder + "/r\u00e9sum\u00e9.log"])),
            ('"/FILE:%s" /UTC "/F:yyyy-mm-dd hh:nn:ss.zzz"' % folder,
             fields(FILE_TIMES[folder])),
            ('/FILE:link.log /UTC "/F:yyyy-mm-dd hh:nn:ss.zzz"',
             fields(FILE_TIMES[folder + "/r\u00e9sum\u00e9.log"])),
            ("/FILE:missing.log",
             b"Quorvanta: cannot read the time of 'missing.log': File not "
             b"found\r\n"),
            ("/FILE:closed\\a.log",
             b"Quorvanta: cannot read the time of 'closed\\a.log': File "
             b"access denied\r\n"),
        ]
        lines = []
        for i, (arguments, _) in enumerate(rows):
            # The batch file is read in the OEM code page, 437, where the
            # environment keeps the path in UTF-16.
            lines += [b"set QVT_ARGUMENTS=" + arguments.encode("cp437"),
                      program() + b" /PRINT %%QVT_ARGUMENTS%% >out.%d 2>err.%d"
                      % (i, i), b">status.%d echo %%ERRORLEVEL%%" % i]
        lines += [program() + b" /PRINT /FILE:old.log /AGE >age.txt"
                  b" 2>age-err.txt", b">age-status.txt echo %ERRORLEVEL%"]
        before = time.time()
        run = self.run_batch(lines, prepare=prepare, prefix=NOBODY)
        after = time.time()
        for i, (arguments, expected) in enumerate(rows):
            with self.subTest(arguments=arguments):
                refused = expected.startswith(b"Quorvanta: ")
                self.assertEqual(
                    (b"1\r\n" if refused else b"0\r\n",
                     b"" if refused else expected,
                     expected if refused else b""),
                    (run.read("status.%d" % i), run.read("out.%d" % i),
                     run.read("err.%d" % i)))
        with self.subTest("/FILE:old.log /AGE"):
            self.assertEqual(b"0\r\n", run.read("age-status.txt"))
            age = int(run.read("age.txt"))
            # The file was written a day before the batch started, within
            # the second; the run read the clock before it ended.
            self.assertGreaterEqual(age, 86400 - 1)
            self.assertLessEqual(age, 86400 + int(after - before) + 1)

    def test_cut_keeps_whole_double_byte_characters(self):
        # Shift JIS (932): hiragana a and i are two bytes each, 0x82 0xA0 and
        # 0x82 0xA2. Half of one before the '=' would make cmd read the two
        # as one character, and the CALL would set nothing.
        if not locale_exists(JAPANESE):
            self.skipTest("the locale %s is not installed (localedef -i "
                          "ja_JP -f UTF-8 %s)" % (JAPANESE, JAPANESE))
        hiragana = b"\x82\xa0\x82\xa2"
        cases = [
            (b"A" * 39 + hiragana, b"A" * 39),
            (b"A" * 38 + hiragana, b"A" * 38 + b"\x82\xa0"),
        ]
        for argument, name in cases:
            with self.subTest(argument=argument):
                # Read in code page 437 instead, the four bytes would be four
                # characters, and the first of them would be kept.
                run = self.run_batch(
                    captured(program() + b" " + argument) +
                    [b"call TMPSET.BAT", b">variable.txt echo [%" + name +
                     b"%]"],
                    locale=JAPANESE)
                self.assertEqual(b"0\r\n", run.read("status.txt"))
                self.assertEqual(b"", run.read("stderr.txt"))
                self.assert_stamp_line(name, run)
                self.assertRegex(run.read("variable.txt"),
                                 rb"\A\[" + STAMP + rb"\]\r\n\Z")


UTC = datetime.timezone.utc


def value_of(moment, zone, shape, utc=False):
    """The value the program prints of moment, an aware datetime, in zone
    (or in UTC): shape "iso" as /ISO, "wmic" as /WMIC, "epoch" as /EPOCH,
    "fields" as /F:yyyy-mm-dd hh:nn:ss.zzz, "week" as "/F:wwww-ww-w ddd";
    with its CR LF."""
    local = moment.astimezone(UTC if utc else zoneinfo.ZoneInfo(zone))
    minutes = int(local.utcoffset().total_seconds()) // 60
    sign = "-" if minutes < 0 else "+"
    ms = local.microsecond // 1000
    if shape == "iso":
        text = local.strftime("%Y-%m-%dT%H:%M:%S") + (
            "Z" if utc else "%s%02d:%02d" % ((sign,) + divmod(abs(minutes), 60)))
    elif shape == "wmic":
        text = local.strftime("%Y%m%d%H%M%S") + ".%03d000%s%03d" % (
            ms, sign, abs(minutes))
    elif shape == "epoch":
        text = str((moment - EPOCH) // datetime.timedelta(seconds=1))
    elif shape == "fields":
        text = local.strftime("%Y-%m-%d %H:%M:%S") + ".%03d" % ms
    elif shape == "week":
        year, week, weekday = local.isocalendar()
        text = "%04d-%02d-%d %s" % (year, week, weekday, local.strftime("%a"))
    return text.encode() + b"\r\n"


EPOCH = datetime.datetime(1970, 1, 1, tzinfo=UTC)


def wall(zone, *fields):
    """The moment of the local time fields in zone: a time the zone skips
    is taken with the offset before the change, so later by the skip; a
    time it has twice, the first (fold 0)."""
    return datetime.datetime(*fields, tzinfo=zoneinfo.ZoneInfo(zone),
                             fold=0).astimezone(UTC)


def moved(moment, zone, months=0, days=0, seconds=0, utc=False):
    """moment moved as /ADD: moves it: the months, a day the month lacks
    becoming its last, and the days on the date of its wall-clock time in
    zone (or UTC), turned back as wall() does; then seconds elapsed."""
    if months or days:
        tz = UTC if utc else zoneinfo.ZoneInfo(zone)
        clock = moment.astimezone(tz).replace(tzinfo=None)
        years, month = divmod(clock.month - 1 + months, 12)
        year = clock.year + years
        clock = clock.replace(year=year, month=month + 1, day=min(
            clock.day, calendar.monthrange(year, month + 1)[1]))
        clock += datetime.timedelta(days=days)
        moment = clock.replace(tzinfo=tz, fold=0).astimezone(UTC)
    return moment + datetime.timedelta(seconds=seconds)


def utc(*fields):
    return datetime.datetime(*fields, tzinfo=UTC)


OUTSIDE = b"Quorvanta: the moment lies outside the years 1601 to 9999\r\n"

# Windows keeps a zone's rules year by year for the years of a table of its
# own (the registry's dynamic daylight-saving time; Wine ships Newfoundland's
# for 2000 to 2012, Chatham's for 2000 to 2008) and converts the other years
# by the zone's rules of now, where zoneinfo has each year's history: the
# local mean time of 1601, and in Kathmandu +05:30 until 1986, where the
# Nepal zone of Windows has one rule, +05:45. So the rows compare with
# zoneinfo in 2020 to 2024 and 9999, where the two agree, and elsewhere give
# what every rule of the zone gives: +05:45 in Kathmandu, standard time in
# January in St. John's.
ST_JOHNS = "America/St_Johns"
CHATHAM = "Pacific/Chatham"
KATHMANDU = "Asia/Kathmandu"

# The rows of each zone: the program's arguments after /PRINT, and what it
# prints (a value, or a refusal on standard error).
MOMENT_ROWS = {
    ST_JOHNS: [
        # 2024-03-10: 2:00 NST becomes 3:00 NDT; 2024-11-03: 2:00 NDT
        # becomes 1:00 NST.
        (b"/AT:2024-03-10T02:30:00 /ISO",
         value_of(wall(ST_JOHNS, 2024, 3, 10, 2, 30), ST_JOHNS, "iso")),
        (b"/AT:2024-11-03T01:30:00 /ISO",
         value_of(wall(ST_JOHNS, 2024, 11, 3, 1, 30), ST_JOHNS, "iso")),
        (b"/AT:2024-03-09T02:30:00 /ADD:+1D /ISO",
         value_of(moved(wall(ST_JOHNS, 2024, 3, 9, 2, 30), ST_JOHNS, days=1),
                  ST_JOHNS, "iso")),
        (b"/AT:2024-11-02T01:30:00 /ADD:+1D /ISO",
         value_of(moved(wall(ST_JOHNS, 2024, 11, 2, 1, 30), ST_JOHNS, days=1),
                  ST_JOHNS, "iso")),
        (b"/AT:2024-02-10T02:30:00 /ADD:+1M /ISO",
         value_of(moved(wall(ST_JOHNS, 2024, 2, 10, 2, 30), ST_JOHNS,
                        months=1), ST_JOHNS, "iso")),
        (b"/AT:2024-03-10T01:30:00 /ADD:+1H /ISO",
         value_of(moved(wall(ST_JOHNS, 2024, 3, 10, 1, 30), ST_JOHNS,
                        seconds=3600), ST_JOHNS, "iso")),
        (b"/AT:2024-11-03T00:30:00 /ADD:+2H /ISO",
         value_of(moved(wall(ST_JOHNS, 2024, 11, 3, 0, 30), ST_JOHNS,
                        seconds=7200), ST_JOHNS, "iso")),
        (b"/AT:2024-11-03T01:30:00 /ADD:+1H /WMIC",
         value_of(moved(wall(ST_JOHNS, 2024, 11, 3, 1, 30), ST_JOHNS,
                        seconds=3600), ST_JOHNS, "wmic")),
        (b"/AT:2024-03-10T02:30:00 /UTC /ADD:+1D /ISO",
         value_of(moved(wall(ST_JOHNS, 2024, 3, 10, 2, 30), ST_JOHNS, days=1,
                        utc=True), ST_JOHNS, "iso", utc=True)),
        (b"/AT:2024-03-10T05:59:59.999Z /WMIC",
         value_of(utc(2024, 3, 10, 5, 59, 59, 999000), ST_JOHNS, "wmic")),
        (b"/AT:2024-03-10T06:00:00Z /WMIC",
         value_of(utc(2024, 3, 10, 6, 0, 0), ST_JOHNS, "wmic")),
        (b"/AT:2024-03-10T02:30:00 /EPOCH",
         value_of(wall(ST_JOHNS, 2024, 3, 10, 2, 30), ST_JOHNS, "epoch")),
        (b"/AT:2024-01-31T12:00:00 /ADD:+1M /ISO",
         value_of(moved(wall(ST_JOHNS, 2024, 1, 31, 12), ST_JOHNS, months=1),
                  ST_JOHNS, "iso")),
        (b'/AT:2020-12-31T23:00:00 "/F:wwww-ww-w ddd"',
         value_of(wall(ST_JOHNS, 2020, 12, 31, 23), ST_JOHNS, "week")),
        (b'/AT:2021-01-03T23:30:00 "/F:wwww-ww-w ddd"',
         value_of(wall(ST_JOHNS, 2021, 1, 3, 23, 30), ST_JOHNS, "week")),
        (b'/AT:2024-12-30T00:30:00 "/F:wwww-ww-w ddd"',
         value_of(wall(ST_JOHNS, 2024, 12, 30, 0, 30), ST_JOHNS, "week")),
        (b"/AT:9999-12-31T23:59:59.999Z /ISO",
         value_of(utc(9999, 12, 31, 23, 59, 59, 999000), ST_JOHNS, "iso")),
        (b"/AT:9999-12-31T20:29:59 /ADD:+1S", OUTSIDE),
        # Local time 1600-12-31.
        (b"/AT:1601-01-01T00:00:00Z", OUTSIDE),
        (b"/AT:1601-01-01T03:29:59Z", OUTSIDE),
        (b"/AT:1601-01-01T03:30:00Z /ISO", b"1601-01-01T00:00:00-03:30\r\n"),
        (b"/AT:1601-01-01T00:00:00Z /UTC /ISO", b"1601-01-01T00:00:00Z\r\n"),
    ],
    CHATHAM: [
        # 2024-04-07: 3:45 CHADT becomes 2:45 CHAST; 2024-09-29: 2:45 CHAST
        # becomes 3:45 CHADT.
        (b"/AT:2024-09-29T03:00:00 /ISO",
         value_of(wall(CHATHAM, 2024, 9, 29, 3), CHATHAM, "iso")),
        (b"/AT:2024-04-07T03:00:00 /ISO",
         value_of(wall(CHATHAM, 2024, 4, 7, 3), CHATHAM, "iso")),
        (b"/AT:2024-09-28T03:00:00 /ADD:+1D /ISO",
         value_of(moved(wall(CHATHAM, 2024, 9, 28, 3), CHATHAM, days=1),
                  CHATHAM, "iso")),
        (b"/AT:2024-04-06T03:00:00 /ADD:+1D /ISO",
         value_of(moved(wall(CHATHAM, 2024, 4, 6, 3), CHATHAM, days=1),
                  CHATHAM, "iso")),
        (b"/AT:2024-03-07T03:00:00 /ADD:+1M /ISO",
         value_of(moved(wall(CHATHAM, 2024, 3, 7, 3), CHATHAM, months=1),
                  CHATHAM, "iso")),
        (b"/AT:2024-04-07T03:30:00 /ADD:+1H /ISO",
         value_of(moved(wall(CHATHAM, 2024, 4, 7, 3, 30), CHATHAM,
                        seconds=3600), CHATHAM, "iso")),
        (b"/AT:2024-09-29T02:30:00 /ADD:+1H /WMIC",
         value_of(moved(wall(CHATHAM, 2024, 9, 29, 2, 30), CHATHAM,
                        seconds=3600), CHATHAM, "wmic")),
        (b"/AT:2024-09-28T14:15:00Z /ISO",
         value_of(utc(2024, 9, 28, 14, 15), CHATHAM, "iso")),
        (b'/AT:2021-01-03T23:30:00Z "/F:wwww-ww-w ddd"',
         value_of(utc(2021, 1, 3, 23, 30), CHATHAM, "week")),
        (b'/AT:2020-12-31T11:00:00Z "/F:wwww-ww-w ddd"',
         value_of(utc(2020, 12, 31, 11), CHATHAM, "week")),
        (b"/AT:9999-12-31T12:00:00 /ISO",
         value_of(wall(CHATHAM, 9999, 12, 31, 12), CHATHAM, "iso")),
        (b"/AT:9999-12-31T10:15:00Z", OUTSIDE),
        (b"/AT:9999-12-31T10:14:59.999Z /WMIC",
         value_of(utc(9999, 12, 31, 10, 14, 59, 999000), CHATHAM, "wmic")),
    ],
    KATHMANDU: [
        (b"/AT:2024-03-15T09:30:05.412 /WMIC",
         value_of(wall(KATHMANDU, 2024, 3, 15, 9, 30, 5, 412000), KATHMANDU,
                  "wmic")),
        (b"/AT:2024-02-29T12:00:00 /ADD:+1Y-1D /ISO",
         value_of(moved(wall(KATHMANDU, 2024, 2, 29, 12), KATHMANDU, months=12,
                        days=-1), KATHMANDU, "iso")),
        (b'/AT:2024-12-30 "/F:wwww-ww-w ddd"',
         value_of(wall(KATHMANDU, 2024, 12, 30), KATHMANDU, "week")),
        (b"/AT:9999-12-31T18:14:59.999Z /ISO",
         value_of(utc(9999, 12, 31, 18, 14, 59, 999000), KATHMANDU, "iso")),
        (b"/AT:9999-12-31T18:15:00Z", OUTSIDE),
        (b"/AT:9999-12-31T23:59:59 /UTC /ISO",
         value_of(wall(KATHMANDU, 9999, 12, 31, 23, 59, 59), KATHMANDU, "iso",
                  utc=True)),
        # Windows's one rule, +05:45, in every year: zoneinfo has +05:30 in
        # 1970 and +05:41:16 in 1601.
        (b"/AT:1970-01-01T05:45:00 /EPOCH", b"0\r\n"),
        (b"/AT:1601-01-01T00:00:00Z /ISO", b"1601-01-01T05:45:00+05:45\r\n"),
        (b"/AT:1601-01-01T05:44:59", OUTSIDE),
    ],
}

# The last-write times that test_file_gives_its_target_write_time_or_why_not
# sets, in nanoseconds since 1970, by path in the case's folder; the folder
# is set last, as a file made in it writes it.
FILE_TIMES = {
    "with blank \u03a3\u00e9/a.log": 1710495005412345678,
    "with blank \u03a3\u00e9/r\u00e9sum\u00e9.log": 946663200999999999,
    "with blank \u03a3\u00e9": 1704067199000500000,
}


def name_lines(i, name):
    """The batch lines that run the program with the name, the i-th of the
    generated names, keep its output and status and the variables before
    and after its CALL, and move its TMPSET.BAT aside."""
    quoted = b'"' + name.replace(b"%", b"%%") + b'"'
    return [b"setlocal", b"set >before.%d" % i,
            program() + b" " + quoted + b" >out.%d 2>err.%d" % (i, i),
            b">status.%d echo %%ERRORLEVEL%%" % i,
            b"if exist TMPSET.BAT call TMPSET.BAT <nul",
            b"set >after.%d" % i, b"endlocal",
            b"if exist TMPSET.BAT move TMPSET.BAT bat.%d >nul" % i]


def generated_names(rng, count):
    """Names of printable ASCII bytes, the double quote aside (it cannot
    stand inside the batch line's quotes); the bytes SET reads first come
    first more often."""
    alphabet = bytes(b for b in range(32, 127) if b != ord('"'))
    names = [b"/A MYV=7,X", b"/P X", b"/?", b",MYV", b";MYV", b"=MYV", b"   ",
             b"  LEAD", b"A/B", b"X /A", b"A,B;C=D", b"TRAIL ", b"A=B",
             b" --help", b"--version", b"--help=X"]
    while len(names) < count:
        first = rng.choice(b" /,;=" + alphabet[:20] + b"ABCQZ")
        rest = bytes(rng.choice(alphabet) for _ in range(rng.randint(0, 11)))
        names.append(bytes([first]) + rest)
    return names


def locale_exists(name):
    """Whether the C library has the Unix locale name, which Wine needs to
    take its code pages from it."""
    listed = subprocess.run(["locale", "-a"], capture_output=True,
                            text=True).stdout.split()
    wanted = name.lower().replace("-", "")
    return any(entry.lower().replace("-", "") == wanted for entry in listed)


def variables(listing):
    """The variables of `set`'s listing, by upper-case name."""
    result = {}
    for line in listing.split(b"\r\n"):
        name, equals, value = line.partition(b"=")
        if equals:
            result[name.upper()] = value
    return result


def main():
    global WINE, WINESERVER, EXE, ROOT, PREFIX, NOBODY
    WINE = sys.argv[1]
    WINESERVER = str(Path(WINE).with_name("wineserver"))
    # The unprivileged runs need every directory up to the program and the
    # cases' folders to be open to them, which a checkout in a private
    # folder is not: the run works in a folder of its own under /tmp.
    ROOT = Path(tempfile.mkdtemp(prefix="quorvanta-wine-"))
    ROOT.chmod(0o755)
    bin_dir = ROOT / "bin"
    bin_dir.mkdir()
    EXE = Path(shutil.copy(sys.argv[2], bin_dir))
    PREFIX = WinePrefix(ROOT / "user", as_nobody=False)
    if os.geteuid() == 0:
        NOBODY = WinePrefix(ROOT / "nobody", as_nobody=True)
    prefixes = [p for p in (PREFIX, NOBODY) if p]
    try:
        for prefix in prefixes:
            prefix.start()
        result = unittest.main(argv=sys.argv[:1] + sys.argv[3:], exit=False)
    finally:
        for prefix in prefixes:
            prefix.stop()
        shutil.rmtree(ROOT, ignore_errors=True)
    sys.exit(not result.result.wasSuccessful())


if __name__ == "__main__":
    main()

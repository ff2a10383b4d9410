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

EXE = ""

USAGE = (b"Usage: Quorvanta EnvVar\r\n"
         b"Quorvanta creates TMPSET.BAT, which has to be CALLed next in batch file\r\n"
         b"EnvVar is set to date/time in form yymmdd-hhnnss\r\n")

# "--version" prints this line; the build passes the project's version.
VERSION = b"quorvanta " + os.environ["QUORVANTA_VERSION"].encode() + b"\r\n"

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
    CASES = [
        ([], 1, USAGE), ([""], 1, USAGE), (["", ""], 1, USAGE),
        (["/?"], 1, USAGE), (["  /?"], 1, USAGE), (["", "/?", "X"], 1, USAGE),
        (["--help"], 1, USAGE), (["  --help"], 1, USAGE),
        (["--help", "X"], 1, USAGE),
        (["--version"], 0, VERSION), (["  --version"], 0, VERSION),
        (["", "--version", "X"], 0, VERSION),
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
            ("/X", starts % b"'/', which SET reads as a switch"),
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
            for args in ([], ["--version"]):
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

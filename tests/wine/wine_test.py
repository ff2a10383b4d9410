#!/usr/bin/env python3
"""End-to-end tests of the Windows executable under Wine's command processor.

Usage: wine_test.py WINE QUORVANTA_EXE HOLD_FILE_EXE SPAWN_WIDE_EXE
                    [unittest arguments]

WINE is the Wine loader for the executables' target: /usr/lib/wine/wine64
for x86_64, /usr/lib/wine/wine for i686, and for ARM64 the wine64 of a Wine
for arm64, which takes this machine's paths; the wineserver beside WINE is
the one used. The helpers are built for the same target. Every case runs
from a batch file under `WINE cmd /c`, so the command line reaches the
program exactly as a script writes it, from a command processor built for
the same machine. The batch redirects the program's output to files and
stores %ERRORLEVEL% on the next line; the test compares those bytes exactly.
The run works in a folder of its own under the temporary directory, with a
copy of the executables, a Wine prefix, home and temporary directory for
each user, and one persistent wineserver per user for the whole run. The
environment variable QUORVANTA_VERSION holds the version the program should
report.
"""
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
from pathlib import Path

WINE = WINESERVER = EXE = HOLDER = SPAWNER = ROOT = None
PREFIX = NOBODY = None  # The WinePrefix of the current user and of nobody.

# A POSIX zone 5:45 east of UTC: a stamp in UTC, or in the machine's zone,
# does not match.
ZONE = "QVT-5:45"
ZONE_OFFSET = 5 * 3600 + 45 * 60

NOBODY_ID = 65534

# Wine takes ANSI and OEM code page 932 from this locale.
JAPANESE = "ja_JP.UTF-8"

USAGE = (b"Usage: Quorvanta EnvVar\r\n"
         b"Quorvanta creates TMPSET.BAT, which has to be CALLed next in batch"
         b" file\r\n"
         b"EnvVar is set to date/time in form yymmdd-hhnnss\r\n")

# "--version" prints this line; the build passes the project's version.
VERSION = b"quorvanta " + os.environ["QUORVANTA_VERSION"].encode() + b"\r\n"

# What the names that are options give: status, standard output and error.
OPTIONS = {b"/?": (b"1\r\n", USAGE, b""), b"--help": (b"1\r\n", USAGE, b""),
           b"--version": (b"0\r\n", VERSION, b"")}

STAMP = rb"\d{6}-\d{6}"

# How long, in milliseconds, the holder keeps TMPSET.BAT open once the batch
# lets it go, just before the program starts: longer than the program takes
# to reach its first try under emulation, well within the program's wait.
HELD_FOR_A_MOMENT = 700

# What Wine's cmd sets when it could not start the program at all.
NOT_STARTED = b"9009\r\n"
ATTEMPTS = 3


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

    def run(self, args, cwd=None, timeout=120, locale=None, **kwargs):
        """Runs args; locale, a Unix locale's name, gives Wine's processes
        its code pages in place of C.UTF-8's."""
        env = self.env
        if locale:
            env = dict(env, LC_ALL=locale, LANG=locale)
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

    def run_batch(self, directory, lines, console=False, locale=None):
        """Runs the batch file of lines in directory; returns what cmd wrote
        to its standard output. With console, cmd runs on a terminal of its
        own, which gives it a console whose code page it can change; locale
        is as in run."""
        batch = directory / "case.bat"
        # cmd reads a batch file in the OEM code page.
        batch.write_bytes(b"\r\n".join([b"@echo off"] + lines) + b"\r\n")
        command = [WINE, "cmd", "/c", windows_path(batch)]
        if console:
            command = ["script", "-qec", shlex.join(command), "/dev/null"]
        output = directory / "console.out"
        with open(output, "wb") as out:
            self.run(command, cwd=directory, stdin=subprocess.DEVNULL,
                     stdout=out, locale=locale)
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


class WineTest(unittest.TestCase):

    def run_batch(self, lines, prepare=None, prefix=None, hold=False,
                  console=False, locale=None):
        """Runs lines as a batch file in a fresh directory. prepare(directory)
        sets it up first; with hold, the helper holds TMPSET.BAT open with no
        sharing while the batch runs, or, where hold is a number, until that
        many milliseconds after the batch creates release.txt; with console,
        cmd runs on a console;
        locale, a Unix locale's name, sets Wine's code pages. A run whose
        program cmd could not start is tried again."""
        prefix = prefix or PREFIX
        for attempt in range(1, ATTEMPTS + 1):
            directory = self.case_directory(prefix)
            if prepare:
                prepare(directory)
                prefix.give_contents(directory)
            holder = (self.start_holder(prefix, directory, hold)
                      if hold is not False else None)
            try:
                output = prefix.run_batch(directory, lines, console, locale)
            finally:
                if holder:
                    self.release_holder(holder, directory)
            run = Run(directory, output)
            if run.read("status.txt") != NOT_STARTED:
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

    def start_holder(self, prefix, directory, hold):
        linger = [] if hold is True else [str(hold)]
        holder = subprocess.Popen(
            prefix.command_prefix + [WINE, str(HOLDER), "TMPSET.BAT",
                                     "held.txt", "release.txt"] + linger,
            env=prefix.env, cwd=directory)
        deadline = time.monotonic() + 60
        while not (directory / "held.txt").exists():
            self.assertIsNone(holder.poll(), "the holder ended early")
            self.assertLess(time.monotonic(), deadline, "the holder hangs")
            time.sleep(0.05)
        return holder

    def release_holder(self, holder, directory):
        (directory / "release.txt").write_bytes(b"")
        self.assertEqual(0, holder.wait(timeout=60))

    def spawn_wide(self, directory, exe, argument):
        """Runs exe in directory with argument in UTF-16 through
        CreateProcessW, with no console; returns its status and the files it
        left."""
        with open(directory / "stdout.txt", "wb") as out, \
                open(directory / "stderr.txt", "wb") as err:
            result = PREFIX.run([WINE, str(SPAWNER), windows_path(exe),
                                 argument],
                                cwd=directory, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err)
        return result.returncode, Run(directory, b"")

    def assert_stamp_line(self, name, run):
        self.assertRegex(run.read("TMPSET.BAT"),
                         rb"\ASET " + re.escape(name) + b"=" + STAMP +
                         rb"\r\n\Z")

    def test_run_sets_variable_to_local_stamp(self):
        before = time.time()
        run = self.run_batch(
            captured(program() + b" BUILDSTAMP") +
            [b"call TMPSET.BAT", b">variable.txt echo %BUILDSTAMP%"],
            # An older, longer file is replaced as a whole.
            prepare=lambda d: (d / "TMPSET.BAT").write_bytes(b"REM old\r\n" * 20))
        after = time.time()
        self.assertEqual(b"0\r\n", run.read("status.txt"))
        self.assertEqual(b"", run.read("stdout.txt"))
        self.assertEqual(b"", run.read("stderr.txt"))
        stamp = run.read("variable.txt")[:-2]
        self.assertIn(stamp, local_stamps(before, after))
        self.assertEqual(b"SET BUILDSTAMP=" + stamp + b"\r\n",
                         run.read("TMPSET.BAT"))
        self.assertEqual(stamp + b"\r\n", run.read("variable.txt"))

    def test_no_argument_prints_usage(self):
        # So do "/?" and "--help", and "--version" prints the version, with
        # or without the blanks SET would skip.
        cases = [
            (b"", b"/?"), (b' ""', b"/?"), (b" /?", b"/?"),
            (b' "  /?"', b"/?"), (b" /? X", b"/?"), (b" --help", b"--help"),
            (b' "  --help" X', b"--help"), (b" --version", b"--version"),
            (b' "  --version"', b"--version"),
        ]
        for arguments, option in cases:
            with self.subTest(arguments=arguments):
                run = self.run_batch(captured(program() + arguments))
                self.assertEqual(OPTIONS[option],
                                 (run.read("status.txt"),
                                  run.read("stdout.txt"),
                                  run.read("stderr.txt")))
                self.assertIsNone(run.read("TMPSET.BAT"))

    def test_name_is_first_argument_as_written(self):
        cases = [
            # No escape character: the backslash stays, the quote opens.
            (b'A\\"B C"', b"A\\B C"),
            (b'"MY VAR"', b"MY VAR"),
            (b'"" FOO', b"FOO"),
            (b"FIRST SECOND", b"FIRST"),
        ]
        for arguments, name in cases:
            with self.subTest(arguments=arguments):
                run = self.run_batch(captured(program() + b" " + arguments))
                self.assertEqual(b"0\r\n", run.read("status.txt"))
                self.assertEqual(b"", run.read("stderr.txt"))
                self.assert_stamp_line(name, run)

    def test_unsafe_name_is_refused(self):
        cases = [
            (b'"X&echo INJECTED"', b"&"),
            (b'"X|more"', b"|"),
            (b'"X>out.txt"', b">"),
        ]
        for arguments, byte in cases:
            with self.subTest(arguments=arguments):
                run = self.run_batch(
                    captured(program() + b" " + arguments) +
                    [b"if exist TMPSET.BAT call TMPSET.BAT"])
                self.assertEqual(b"1\r\n", run.read("status.txt"))
                self.assertEqual(b"Quorvanta: unsafe character '" + byte +
                                 b"' in variable name\r\n",
                                 run.read("stderr.txt"))
                self.assertEqual(b"", run.read("stdout.txt"))
                self.assertIsNone(run.read("TMPSET.BAT"))
                self.assertIsNone(run.read("out.txt"))
                self.assertNotIn(b"INJECTED", run.console)

    def test_unsafe_line_runs_injected_command(self):
        # Why such names are refused: cmd runs what follows the &.
        run = self.run_batch(
            [b"call TMPSET.BAT 2>nul"],
            prepare=lambda d: (d / "TMPSET.BAT").write_bytes(
                b"SET X&echo INJECTED=240315-093005\r\n"))
        self.assertEqual(b"INJECTED=240315-093005\r\n", run.console)

    def test_failure_report(self):
        def old_file(d):
            (d / "TMPSET.BAT").write_bytes(b"SET OLD=1\r\n")

        def old_file_kept(run):
            return run.read("TMPSET.BAT") == b"SET OLD=1\r\n"

        def directory(d):
            (d / "TMPSET.BAT").mkdir()

        def directory_kept(run):
            return (run.directory / "TMPSET.BAT").is_dir()

        def copy_as(disk_name):
            def prepare(d):
                directory(d)
                shutil.copy(EXE, d / disk_name)
            return prepare

        def full_disk(d):
            (d / "TMPSET.BAT").symlink_to("/dev/full")

        def full_disk_kept(run):
            return (run.directory / "TMPSET.BAT").is_symlink()

        real = EXE.name.encode()
        denied = b"File access denied."
        # (what, the command in the batch, the executable's name in the
        #  report, preparation, batch lines before the run, check of what
        #  became of TMPSET.BAT, the call site that fails, message, as nobody,
        #  hold TMPSET.BAT open)
        cases = [
            ("directory named TMPSET.BAT", program() + b" X", real, directory,
             [], directory_kept, "open", denied, False, False),
            ("renamed copy", b"stamp2.exe X", b"stamp2.exe",
             copy_as("stamp2.exe"), [], directory_kept, "open", denied, False,
             False),
            # The file's name holds e acute, 0xE9 in the ANSI code page; the
            # report and the batch file are in the OEM one, where it is 0x82.
            ("name above 127", b"caf\x82.exe X", b"caf\x82.exe",
             copy_as("caf\u00e9.exe"), [], directory_kept, "open", denied,
             False, False),
            ("read-only file", program() + b" X", real, old_file,
             [b"attrib +r TMPSET.BAT"], old_file_kept, "open", denied, True,
             False),
            ("file held with no sharing", program() + b" X", real, old_file,
             [], old_file_kept, "open", b"I/O error 32.", False, True),
            ("full disk", program() + b" X", real, full_disk, [],
             full_disk_kept, "close", b"I/O error 112.", False, False),
        ]
        locations = {}
        for (what, command, name, prepare, before, kept, site, message,
             as_nobody, hold) in cases:
            with self.subTest(what):
                if as_nobody and NOBODY is None:
                    self.skipTest("needs root, to run Wine as nobody")
                run = self.run_batch(before + captured(command),
                                     prepare=prepare,
                                     prefix=NOBODY if as_nobody else PREFIX,
                                     hold=hold)
                self.assertEqual(b"1\r\n", run.read("status.txt"))
                self.assertEqual(b"", run.read("stdout.txt"))
                report = run.read("stderr.txt")
                match = re.fullmatch(
                    rb"Exception EInOutError in module " + re.escape(name) +
                    rb" at ([0-9A-F]{8})\.\r\n" + re.escape(message) +
                    rb"\r\n\r\n", report)
                self.assertTrue(match, report)
                self.assertTrue(kept(run))
                locations.setdefault(site, set()).add(match.group(1))
        # The location tells the failed call apart, and only that.
        self.assertEqual(1, len(locations.get("open", ())), locations)
        self.assertNotEqual(locations["open"], locations.get("close"))

    def test_file_held_for_a_moment_is_waited_for(self):
        # A virus scanner, the search indexer or another run opens the file
        # for a moment: the run waits and writes its whole line. (Held for
        # good, it is reported as a sharing violation: test_failure_report.)
        run = self.run_batch(
            [b"type nul >release.txt"] + captured(program() + b" X"),
            prepare=lambda d: (d / "TMPSET.BAT").write_bytes(b"SET OLD=1\r\n"),
            hold=HELD_FOR_A_MOMENT)
        self.assertEqual((b"0\r\n", b"", b""),
                         (run.read("status.txt"), run.read("stdout.txt"),
                          run.read("stderr.txt")))
        self.assert_stamp_line(b"X", run)

    def test_report_names_the_exe_in_the_batch_code_page(self):
        """The exe's name is read in UTF-16 and written in OEM 437, where
        there is no console: capital sigma, which the ANSI code page 1252
        lacks, is 0xE4, and a fullwidth X, which 437 lacks, becomes a
        question mark, never a look-alike X."""
        directory = self.case_directory(PREFIX)
        (directory / "TMPSET.BAT").mkdir()
        copy = directory / "x\u03a3\uff38.exe"
        shutil.copy(EXE, copy)
        status, run = self.spawn_wide(directory, copy, "X")
        self.assertEqual((1, b""), (status, run.read("stdout.txt")))
        self.assertRegex(run.read("stderr.txt"),
                         rb"\AException EInOutError in module x\xe4\?\.exe"
                         rb" at [0-9A-F]{8}\.\r\nFile access denied\.\r\n"
                         rb"\r\n\Z")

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

    def test_refused_name_leaves_variables_alone(self):
        cases = [
            (b'"/A MYV=7,X"', b"'/', which SET reads as a switch"),
            (b'"/P MYV"', b"'/', which SET reads as a switch"),
            (b'",MYV"', b"',', which SET skips as a delimiter"),
            (b'";MYV"', b"';', which SET skips as a delimiter"),
            (b'"=MYV"', b"'=', which SET skips as a delimiter"),
        ]
        for arguments, why in cases:
            with self.subTest(arguments=arguments):
                run = self.run_batch(
                    [b"set MYV=kept"] + captured(program() + b" " + arguments) +
                    [b"if exist TMPSET.BAT call TMPSET.BAT <nul",
                     b">variable.txt echo [%MYV%]"])
                self.assertEqual(b"1\r\n", run.read("status.txt"))
                self.assertEqual(b"Quorvanta: variable name starts with " +
                                 why + b"\r\n", run.read("stderr.txt"))
                self.assertIsNone(run.read("TMPSET.BAT"))
                self.assertEqual(b"[kept]\r\n", run.read("variable.txt"))
                self.assertEqual(b"", run.console)

    def test_switch_in_a_set_line_changes_another_variable(self):
        # Why such names are refused: SET /A assigns MYV, not the name.
        run = self.run_batch(
            [b"set MYV=kept", b"call TMPSET.BAT 2>nul",
             b">variable.txt echo [%MYV%]"],
            prepare=lambda d: (d / "TMPSET.BAT").write_bytes(
                b"SET /A MYV=7,X=240315-093005\r\n"))
        self.assertEqual(b"[7]\r\n", run.read("variable.txt"))

    def test_generated_names_set_only_the_named_variable(self):
        """For many names, each run and CALLed in turn: "/?" and "--help"
        give the usage text, "--version" the version, and neither they nor a
        refused name change a variable; any other sets just the
        variable SET names, the text before its first '=' without the leading
        blanks."""
        seed = int(os.environ.get("QUORVANTA_NAME_SEED", "1215"))
        names = generated_names(random.Random(seed), 150)
        lines = []
        for i, name in enumerate(names):
            quoted = b'"' + name.replace(b"%", b"%%") + b'"'
            lines += [b"setlocal", b"set >before.%d" % i,
                      program() + b" " + quoted +
                      b" >out.%d 2>err.%d" % (i, i),
                      b">status.%d echo %%ERRORLEVEL%%" % i,
                      b"if exist TMPSET.BAT call TMPSET.BAT <nul",
                      b"set >after.%d" % i, b"endlocal",
                      b"if exist TMPSET.BAT move TMPSET.BAT bat.%d >nul" % i]
        before = time.time()
        run = self.run_batch(lines)
        stamps = local_stamps(before, time.time())
        accepted = 0
        for i, name in enumerate(names):
            with self.subTest(seed=seed, name=name):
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

    def test_name_in_the_console_code_page(self):
        # The batch file is OEM 437: e acute is 0x82 and capital sigma 0xE4,
        # which the ANSI code page 1252 has not.
        for name in (b"caf\x82", b"X\xe4"):
            with self.subTest(name=name):
                run = self.run_batch(
                    captured(program() + b" " + name) +
                    [b"call TMPSET.BAT", b">variable.txt echo [%" + name +
                     b"%]"])
                self.assertEqual(b"0\r\n", run.read("status.txt"))
                self.assert_stamp_line(name, run)
                self.assertRegex(run.read("variable.txt"),
                                 rb"\A\[" + STAMP + rb"\]\r\n\Z")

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

    def test_name_in_a_utf8_console(self):
        # Only a console switches code pages. Wine's cmd goes on reading the
        # batch file in OEM 437 after chcp, so the name is typed in 437 and
        # the CALL, which would read TMPSET.BAT in 437 too, is left out.
        run = self.run_batch(
            [b"chcp 65001 >nul", b"if errorlevel 1 exit /b"] +
            captured(program() + b" caf\x82\xe4"), console=True)
        if run.read("status.txt") is None:
            self.skipTest("this cmd cannot switch to code page 65001")
        self.assertEqual(b"0\r\n", run.read("status.txt"))
        self.assertEqual(b"", run.read("stderr.txt"))
        self.assert_stamp_line("caf\u00e9\u03a3".encode(), run)

    def test_unicode_command_line(self):
        """Names passed in UTF-16 through CreateProcessW, with no console:
        the batch file would be read in OEM 437."""
        missing = b" in variable name is not in code page 437\r\n"
        cases = [
            ("caf\u00e9", 0, b"", b"caf\x82"),
            ("X\u03a3", 0, b"", b"X\xe4"),
            ("X\u20ac", 1, b"Quorvanta: character U+20AC" + missing, None),
            # Fullwidth percent sign and quotation mark, which a best-fit
            # conversion would turn into % and ".
            ("X\uff05PATH\uff05", 1, b"Quorvanta: character U+FF05" + missing,
             None),
            ("X\uff02Y", 1, b"Quorvanta: character U+FF02" + missing, None),
            ("\U0001F600", 1, b"Quorvanta: character U+1F600" + missing, None),
        ]
        for name, status, error, written in cases:
            with self.subTest(name=name):
                returncode, run = self.spawn_wide(
                    self.case_directory(PREFIX), EXE, name)
                self.assertEqual((status, b"", error),
                                 (returncode, run.read("stdout.txt"),
                                  run.read("stderr.txt")))
                if written is None:
                    self.assertIsNone(run.read("TMPSET.BAT"))
                else:
                    self.assert_stamp_line(written, run)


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
    global WINE, WINESERVER, EXE, HOLDER, SPAWNER, ROOT, PREFIX, NOBODY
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
    HOLDER = Path(shutil.copy(sys.argv[3], bin_dir))
    SPAWNER = Path(shutil.copy(sys.argv[4], bin_dir))
    PREFIX = WinePrefix(ROOT / "user", as_nobody=False)
    if os.geteuid() == 0:
        NOBODY = WinePrefix(ROOT / "nobody", as_nobody=True)
    prefixes = [p for p in (PREFIX, NOBODY) if p]
    try:
        for prefix in prefixes:
            prefix.start()
        result = unittest.main(argv=sys.argv[:1] + sys.argv[5:], exit=False)
    finally:
        for prefix in prefixes:
            prefix.stop()
        shutil.rmtree(ROOT, ignore_errors=True)
    sys.exit(not result.result.wasSuccessful())


if __name__ == "__main__":
    main()

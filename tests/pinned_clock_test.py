#!/usr/bin/env python3
"""Checks tests/pinned_clock.py with a program that reads the clock and
ends with _exit, as quorvanta does: run on the pinned clock it reads the
moment and leaves nothing in /dev/shm; and a pair that libfaketime left
behind at the child's own pid, which makes the faketime wrapper fail
("sem_open: File exists"), breaks no run on the pinned clock, nor does the
shared memory of such a pair left alone, which breaks the library
preloaded by itself.

Usage: pinned_clock_test.py [unittest arguments]
"""
import os
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

import pinned_clock

SHM = Path("/dev/shm")
MOMENT = "1710491405.4125"

# Prints the clock's nanoseconds, then ends with _exit: no exit handler of
# libfaketime runs.
PROGRAM = [sys.executable, "-c",
           "import os, time; os.write(1, b'%d' % time.time_ns()); os._exit(0)"]
PINNED = b"1710491405412499999"

# The child, a shell with no library preloaded, before it becomes the
# program (exec keeps its pid): puts the pair left at the pid $1 at its own
# pid, or that pair's shared memory alone.
AT_MY_PID = r"""
pid=$1 what=$2
shift 2
mv "/dev/shm/faketime_shm_$pid" "/dev/shm/faketime_shm_$$"
if [ "$what" = pair ]; then
  mv "/dev/shm/sem.faketime_sem_$pid" "/dev/shm/sem.faketime_sem_$$"
else
  rm "/dev/shm/sem.faketime_sem_$pid"
fi
exec "$@"
"""


def pair_of(pid):
    """The paths of libfaketime's pair for pid."""
    return [SHM / f"sem.faketime_sem_{pid}", SHM / f"faketime_shm_{pid}"]


def run(command, env):
    """(pid, status, output, errors) of command."""
    with subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE) as child:
        out, err = child.communicate(timeout=60)
    return child.pid, child.returncode, out, err


class PinnedClockTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("faketime"):
            raise unittest.SkipTest("faketime is not installed (Debian "
                                    "packages faketime, libfaketime)")

    def setUp(self):
        self.clock = pinned_clock.PinnedClock()
        self.clock.start()
        self.addCleanup(self.clock.close)
        self.base = {"PATH": os.environ["PATH"], "TZ": "UTC"}

    def left_pair(self):
        """The pid of a pair that libfaketime, preloaded alone into the
        program, left behind: each test removes it, where it is then."""
        pid, status, out, err = run(PROGRAM, dict(
            self.base, LD_PRELOAD=pinned_clock.LIBRARY, FAKETIME_FMT="%s",
            FAKETIME=MOMENT))
        self.assertEqual((0, PINNED, b""), (status, out, err))
        self.assertTrue(all(p.exists() for p in pair_of(pid)),
                        "libfaketime alone left no pair behind")
        self.addCleanup(self.remove_pair, pid)
        return pid

    def remove_pair(self, pid):
        for path in pair_of(pid):
            path.unlink(missing_ok=True)

    def test_a_run_reads_the_moment_and_leaves_nothing_behind(self):
        pid, status, out, err = run(PROGRAM, self.clock.environment(
            MOMENT, self.base))
        self.addCleanup(self.remove_pair, pid)
        self.assertEqual((0, PINNED, b""), (status, out, err))
        self.assertEqual([], [p for p in pair_of(pid) if p.exists()])
        ours = [SHM / ("sem." + self.clock.semaphore[1:]),
                SHM / self.clock.memory[1:]]
        self.assertTrue(all(p.exists() for p in ours))
        self.clock.close()
        self.assertEqual([], [p for p in ours if p.exists()])

    def test_what_was_left_at_the_childs_pid_breaks_no_run(self):
        wrapper = ["faketime", "-f", "@2024-03-15 08:30:05"]
        alone = dict(self.base, LD_PRELOAD=pinned_clock.LIBRARY,
                     FAKETIME_FMT="%s", FAKETIME=MOMENT)
        # (what was left, how the program is run, its environment, whether
        # it runs): the failing rows show that the leftover stands at the
        # child's pid.
        cases = [
            ("pair", "faketime wrapper", wrapper, self.base, False),
            ("pair", "pinned clock", [], None, True),
            ("memory", "libfaketime alone", [], alone, False),
            ("memory", "pinned clock", [], None, True),
        ]
        for left, how, prefix, env, runs in cases:
            with self.subTest(left=left, run=how):
                env = env or self.clock.environment(MOMENT, self.base)
                pid, status, out, err = run(
                    ["sh", "-c", AT_MY_PID, "sh", str(self.left_pair()),
                     left, "env", "-i", *(f"{k}={v}" for k, v in env.items()),
                     *prefix, *PROGRAM], self.base)
                self.addCleanup(self.remove_pair, pid)
                self.assertTrue((SHM / f"faketime_shm_{pid}").exists())
                if runs:
                    self.assertEqual((0, PINNED, b""), (status, out, err))
                else:
                    self.assertNotEqual(0, status)
                    self.assertEqual(b"", out)
                    self.assertIn(b"File exists", err)


if __name__ == "__main__":
    unittest.main()

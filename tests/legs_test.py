#!/usr/bin/env python3
"""Runs tools/testing/legs as the runners run it (tools/test-all,
tools/testing/windows-tests, tools/testing/package-tests): a small bash
script sources it, starts legs that pass, fail, are killed or are runners
themselves, waits for them and prints the table, and its status is the
run's. A leg that fails, in whatever way, fails
the run and has its log printed whole; every leg's status is kept in its
result file and shown in the table.

Usage: legs_test.py SOURCE_FOLDER [unittest arguments]
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = None

# Bodies of legs, as bash functions. The command of a leg runs in a subshell
# whose parent is the subshell that writes the leg's result: killing that
# parent is a leg killed before it wrote its result.
LEG_FUNCTIONS = r"""
passes() { echo "all well"; }
fails() { echo "half done"; echo "broke here" >&2; return 3; }
stops_at_an_error() { echo "before"; false; echo "never reached"; }
is_killed() { echo "started"; kill -KILL "$BASHPID"; }
loses_its_result() {
  local me=$BASHPID
  echo "started"
  kill -KILL "$(awk '/^PPid:/ { print $2 }' "/proc/$me/status")"
}
says_skipped() { echo "skipped: no emulator here"; }
"""

# A runner, as tools/test-all is one: its status is 1 where a leg failed.
RUNNER = r"""
set -euo pipefail
source "$LEGS"
%s
legs_start "$LOGS"
%s
status=0
legs_wait || status=1
legs_table
exit "$status"
"""


# A runner, as tools/testing/package-tests is one, that waits for a first leg, then
# starts a second and waits again, and says what each wait returned.
TWO_ROUNDS = r"""
set -euo pipefail
source "$LEGS"
%s
legs_start "$LOGS"
leg first %s
legs_wait && echo "first 0" || echo "first $?"
leg second %s
legs_wait && echo "second 0" || echo "second $?"
legs_table
"""


def runner(legs):
    """A runner's script that starts legs, each "NAME COMMAND...", at once."""
    return RUNNER % (LEG_FUNCTIONS, "\n".join("leg " + leg for leg in legs))


def run_runner(script, logs):
    """Runs script with its logs in the folder logs; its output and standard
    error as one."""
    # Run within a leg of tools/test-all, the runner would take that leg's
    # folder for its logs.
    env = {k: v for k, v in os.environ.items() if k != "QUORVANTA_LOG_DIR"}
    return subprocess.run(
        ["bash", "-c", script], stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        env=dict(env, LEGS=str(SOURCE / "tools" / "testing" / "legs"),
                 LOGS=str(logs)),
        timeout=120)


def table_rows(said):
    """{leg: result} of the table the run printed last (a failed runner's
    log printed before it holds that runner's own table), the rows of a
    runner started as a leg under "runner/leg". A leg's time is a whole
    number of seconds, or "-" where it wrote no result."""
    rows, above = {}, None
    if "== the legs\n" not in said:
        raise AssertionError(f"no table of the legs in {said!r}")
    lines = said.rsplit("== the legs\n", 1)[1].split("\n== ", 1)[0]
    for line in lines.splitlines()[1:]:
        match = re.fullmatch(r"   ( *)(\S+) +(.+?) +(\d+|-)", line)
        if match is None:
            raise AssertionError(f"no row of the table: {line!r}")
        indent, name, result, _ = match.groups()
        if indent:
            name = f"{above}/{name}"
        else:
            above = name
        rows[name] = result
    return rows


def printed_log(said, name):
    """The log of the leg name as the run printed it on its failure, or
    None where it did not."""
    match = re.search(r"^== FAILED: %s \((.*?)\); its log, .*\.log:\n(.*?)"
                      r"^== end of the log of %s$" % (
                          re.escape(name), re.escape(name)),
                      said, re.M | re.S)
    return match and (match.group(1), match.group(2))


class LegsTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.logs = Path(folder.name) / "logs"

    def test_each_way_a_leg_ends(self):
        # (leg's function, the run's status, the status in its result file,
        # the table's result, what legs_wait says of it, its log as printed
        # whole where it failed).
        cases = [
            ("passes", 0, "0", "passed", None, None),
            ("fails", 1, "3", "FAILED (3)", "status 3",
             "half done\nbroke here\n"),
            ("stops_at_an_error", 1, "1", "FAILED (1)", "status 1",
             "before\n"),
            ("is_killed", 1, "137", "FAILED (137)", "status 137",
             "started\n"),
            ("loses_its_result", 1, None, "FAILED (killed)",
             "killed: it wrote no result", "started\n"),
        ]
        for name, status, recorded, result, why, log in cases:
            with self.subTest(name):
                done = run_runner(runner([f"{name} {name}"]),
                                  self.logs / name)
                self.assertEqual(status, done.returncode, done.stdout)
                self.assertEqual({name: result}, table_rows(done.stdout))
                if log is None:
                    self.assertIsNone(printed_log(done.stdout, name))
                    self.assertNotIn("FAILED", done.stdout)
                else:
                    self.assertEqual((why, log),
                                     printed_log(done.stdout, name))
                result_file = self.logs / name / f"{name}.result"
                if recorded is None:
                    self.assertFalse(result_file.exists())
                else:
                    self.assertRegex(result_file.read_text(),
                                     r"\A%s \d+ \d+\n\Z" % recorded)

    def test_one_failed_leg_fails_a_run_of_legs_that_pass(self):
        done = run_runner(runner(["first passes", "broken fails",
                                  "lost loses_its_result", "last passes"]),
                          self.logs)
        self.assertEqual(1, done.returncode, done.stdout)
        self.assertEqual({"first": "passed", "broken": "FAILED (3)",
                          "lost": "FAILED (killed)", "last": "passed"},
                         table_rows(done.stdout))
        self.assertEqual(("status 3", "half done\nbroke here\n"),
                         printed_log(done.stdout, "broken"))
        self.assertEqual(("killed: it wrote no result", "started\n"),
                         printed_log(done.stdout, "lost"))
        for name in ("first", "last"):
            self.assertIsNone(printed_log(done.stdout, name))
            self.assertEqual("all well\n",
                             (self.logs / f"{name}.log").read_text())

    def test_a_run_whose_legs_all_pass_passes(self):
        done = run_runner(runner(["one passes", "two passes"]), self.logs)
        self.assertEqual(0, done.returncode, done.stdout)
        self.assertEqual({"one": "passed", "two": "passed"},
                         table_rows(done.stdout))
        self.assertNotIn("FAILED", done.stdout)

    def test_a_runner_started_as_a_leg(self):
        # The runner within writes its logs and its table into the folder
        # that the runner above gave it, and fails where one of its legs
        # failed; its rows stand beneath its own, its skips are named once.
        inner = self.logs.parent / "inner.sh"
        cases = [
            (["fine passes", "note says_skipped"], 0,
             {"inner": "passed", "inner/note": "passed"}),
            (["fine passes", "broken fails"], 1,
             {"inner": "FAILED (1)", "inner/broken": "FAILED (3)"}),
        ]
        for legs, status, results in cases:
            with self.subTest(legs=legs):
                inner.write_text(runner(legs))
                done = run_runner(runner(
                    ["before passes", f"inner bash {inner}"]), self.logs)
                self.assertEqual(status, done.returncode, done.stdout)
                self.assertEqual({"before": "passed", "inner/fine": "passed",
                                  **results}, table_rows(done.stdout))
                self.assertEqual("all well\n", (
                    self.logs / "inner" / "fine.log").read_text())
                skips = done.stdout.split("== skipped, by the logs:\n")
                if status == 0:
                    self.assertEqual(
                        ["   inner/note: skipped: no emulator here\n"],
                        skips[1:])
                else:
                    self.assertEqual(1, len(skips), done.stdout)
                    why, log = printed_log(done.stdout, "inner")
                    self.assertEqual("status 1", why)
                    self.assertIn("broke here\n", log)

    def test_legs_waited_for_in_two_rounds(self):
        # Each wait judges the legs started since the one before.
        for first, second, said in (
                ("passes", "fails", "first 0\nsecond 1\n"),
                ("fails", "passes", "first 1\nsecond 0\n")):
            with self.subTest(first=first, second=second):
                done = run_runner(TWO_ROUNDS % (LEG_FUNCTIONS, first, second),
                                  self.logs / first)
                self.assertEqual(0, done.returncode, done.stdout)
                self.assertEqual(said, "".join(re.findall(
                    r"^(?:first|second) \d\n", done.stdout, re.M)))
                self.assertEqual(1, done.stdout.count("== FAILED: "))
                self.assertEqual({"first": "passed" if first == "passes"
                                  else "FAILED (3)",
                                  "second": "passed" if second == "passes"
                                  else "FAILED (3)"},
                                 table_rows(done.stdout))


if __name__ == "__main__":
    SOURCE = Path(sys.argv.pop(1)).resolve()
    unittest.main()

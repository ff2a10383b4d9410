#!/usr/bin/env python3
"""Holds the copies of two facts to the one place each is written: the
Windows targets, which the release list (tools/release/release_artifacts.py)
holds, and the environment of every test run under Wine, which
tools/testing/wine-environment holds.

Usage: release_facts_test.py SOURCE_DIR [unittest options]

The scripts ask the list or read the file; what cannot (a workflow, the
configure presets, a document's commands and its table of the legs, a test
program's environment written out) must say the same: each Windows target's
artifact uploaded by the Windows workflow's build and tested by one of its
legs, each target's preset a configure preset of a MinGW-w64 toolchain and
no other, each preset built in doc/building-for-windows.md and a leg of the
table in doc/testing.md; every Wine setting that a test or benchmark writes
out, the file's value. Each check is also run on the texts with one
difference seeded, and must fail there.
"""
import json
import re
import sys
import unittest
from pathlib import Path

ROOT = None

# The files that hold a copy of a fact, by path.
COPIES = (".github/workflows/windows.yml", "CMakePresets.json",
          "doc/building-for-windows.md", "doc/testing.md",
          "tests/wine/wine_test.py", "bench/wine_figures.py",
          "CMakeLists.txt")
WINE_SOURCE = "tools/testing/wine-environment"

# A Wine setting written out in Python: "NAME": "value" or NAME="value".
WINE_SETTING = re.compile(
    r"""["']?\b(WINE[A-Z]+)\b["']?\s*[:=]\s*["']([^"']*)["']""")


def texts(root):
    """The copies and the source of the Wine environment, by path."""
    return {path: (Path(root) / path).read_text()
            for path in COPIES + (WINE_SOURCE,)}


def windows_targets(root):
    """(arch, preset) of each Windows target of the release list."""
    sys.path.insert(0, str(Path(root) / "tools" / "release"))
    import release_artifacts
    return [(t.arch, t.preset) for t in release_artifacts.WINDOWS_TARGETS]


def compared(where, what, listed, found):
    """A fault where the set found differs from the set listed."""
    if set(found) == set(listed):
        return []
    return [f"{where}: {what} {sorted(set(found))}, where the release list "
            f"has {sorted(set(listed))}"]


def target_faults(files, targets):
    """What of the copies of the Windows targets differs from the list's."""
    arches = [arch for arch, _ in targets]
    presets = [preset for _, preset in targets]
    faults = []
    workflow = files[".github/workflows/windows.yml"]
    uploads = re.findall(r"name: windows-(\S+)\n\s+path: upload/(\S+)",
                         workflow)
    faults += compared("windows.yml", "uploads the exes of",
                       arches, [name for name, _ in uploads])
    faults += [f"windows.yml: the artifact windows-{name} holds upload/{path}"
               for name, path in uploads if name != path]
    legs = workflow.partition("\n  windows:\n")[2].partition("runs-on:")[0]
    faults += compared("windows.yml", "tests the exes of", arches,
                       re.findall(r"^\s+target: (\S+)$", legs, re.M))
    configured = json.loads(files["CMakePresets.json"])["configurePresets"]
    faults += compared(
        "CMakePresets.json", "configures MinGW-w64 builds", presets,
        [p["name"] for p in configured
         if p.get("toolchainFile", "").endswith("-w64-mingw32.cmake")])
    faults += compared(
        "doc/building-for-windows.md", "builds", presets,
        re.findall(r"^cmake --preset (mingw-\S+)",
                   files["doc/building-for-windows.md"], re.M))
    faults += compared(
        "doc/testing.md", "has Windows legs", presets,
        re.findall(r"^     (mingw-\S+) +\w+ +\d+$", files["doc/testing.md"],
                   re.M))
    return faults


def wine_environment(text):
    return dict(line.split("=", 1) for line in text.splitlines()
                if line and not line.startswith("#"))


def wine_faults(files):
    """What of the Wine settings written out differs from the file's, and a
    CMakeLists.txt that writes them out instead of reading the file."""
    wanted = wine_environment(files[WINE_SOURCE])
    faults = []
    for path in ("tests/wine/wine_test.py", "bench/wine_figures.py"):
        found = {name: value for name, value in
                 WINE_SETTING.findall(files[path]) if name in wanted}
        faults += [f"{path}: {name}={found.get(name)!r}, where "
                   f"{WINE_SOURCE} has {value!r}"
                   for name, value in wanted.items()
                   if found.get(name) != value]
    cmake = files["CMakeLists.txt"]
    faults += [f"CMakeLists.txt: writes {name} out" for name in wanted
               if f"{name}=" in cmake]
    if WINE_SOURCE not in cmake:
        faults.append(f"CMakeLists.txt: does not read {WINE_SOURCE}")
    return faults


def seeded(files, path, old, new):
    """files with one difference in path: old, which must be there once,
    replaced by new."""
    count = files[path].count(old)
    if count != 1:
        raise AssertionError(f"{path}: {old!r} is in it {count} times, not "
                             f"once: cannot seed")
    return dict(files, **{path: files[path].replace(old, new)})


class ReleaseFactsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = texts(ROOT)
        cls.targets = windows_targets(ROOT)

    def test_copies_of_the_windows_targets_are_the_lists(self):
        self.assertEqual([], target_faults(self.files, self.targets))

    def test_copies_of_the_wine_environment_are_the_files(self):
        self.assertEqual([], wine_faults(self.files))

    def test_a_difference_seeded_in_a_copy_is_found(self):
        workflow = ".github/workflows/windows.yml"
        # (what, check, the file seeded, what it had, what it gets, the
        # file a fault must name)
        cases = [
            ("an upload left out", target_faults, workflow,
             "          name: windows-arm64\n", "          name: none\n",
             "windows.yml"),
            ("an upload of another target's folder", target_faults, workflow,
             "path: upload/i686", "path: upload/x86_64", "windows.yml"),
            ("a target no leg tests", target_faults, workflow,
             "            target: arm64\n", "            target: x86_64\n",
             "windows.yml"),
            ("a preset of another name", target_faults, "CMakePresets.json",
             '"name": "mingw-aarch64",\n      "displayName"',
             '"name": "mingw-arm64",\n      "displayName"',
             "CMakePresets.json"),
            ("a build the document leaves out", target_faults,
             "doc/building-for-windows.md", "cmake --preset mingw-i686 ",
             "cmake --preset fuzz ", "doc/building-for-windows.md"),
            ("a leg the table leaves out", target_faults, "doc/testing.md",
             "     mingw-aarch64 ", "     fuzzer-arm64  ", "doc/testing.md"),
            ("another DLL override in the Wine tests", wine_faults,
             "tests/wine/wine_test.py",
             '"WINEDLLOVERRIDES": "mscoree,mshtml="',
             '"WINEDLLOVERRIDES": "mscoree="', "tests/wine/wine_test.py"),
            ("Wine's debug output in the benchmark", wine_faults,
             "bench/wine_figures.py", '"WINEDEBUG": "-all"',
             '"WINEDEBUG": "+all"', "bench/wine_figures.py"),
            ("the setting changed in its one place only", wine_faults,
             WINE_SOURCE, "WINEDEBUG=-all", "WINEDEBUG=fixme-all",
             "tests/wine/wine_test.py"),
            ("CMakeLists.txt writing it out", wine_faults, "CMakeLists.txt",
             "${wine_environment}", "WINEDEBUG=-all", "CMakeLists.txt"),
        ]
        for what, check, path, old, new, named in cases:
            with self.subTest(what):
                files = seeded(self.files, path, old, new)
                found = check(files, self.targets) \
                    if check is target_faults else check(files)
                self.assertTrue(any(f.startswith(named + ":")
                                    for f in found), found)


if __name__ == "__main__":
    ROOT = Path(sys.argv.pop(1)).resolve()
    unittest.main()

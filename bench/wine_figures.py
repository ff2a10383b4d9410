#!/usr/bin/env python3
"""The figures bench/windows prints, once it has built the exes.

Usage: wine_figures.py WORK RUNS

WORK is a folder of its own that holds program-x86_64/, minimal-x86_64/,
program-i686/ and minimal-i686/, each with a quorvanta.exe: quorvanta's exe
and the limit, bench/minimal_win32.c; and, where the ARM64 build was made,
program-arm64/ with quorvanta's ARM64 exe, of which only the imports and the
sizes are given: Wine runs ARM64 code here only through an emulator, whose
CPU time says nothing of a run on an ARM64 machine. This makes a Wine prefix under WORK,
starts its wineserver once with -p so that it stays up between runs, and
stops it at the end. For each exe it reads the imports (objdump -p) and the
stripped size (strip -o), and under Wine the DLLs loaded during one run of
`quorvanta BUILDSTAMP` in an empty directory (WINEDEBUG=+loaddll), then the
CPU time of RUNS runs of each, quorvanta.exe and the limit of the same word
size taking turns. The CPU time of a run is the rise in
getrusage(RUSAGE_CHILDREN) across it: the user and system time of Wine's
loader process and of the children it waits for, not the server's.
"""
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

WINESERVER = "/usr/lib/wine/wineserver"
LOADERS = {"x86_64": "/usr/lib/wine/wine64", "i686": "/usr/lib/wine/wine"}
# The objdump and strip of each target: MinGW-w64's for x86, LLVM's for
# ARM64, which the former cannot read.
LLVM = "/usr/lib/llvm-14/bin/"
TOOLS = {
    "x86_64": ("x86_64-w64-mingw32-objdump", "x86_64-w64-mingw32-strip"),
    "i686": ("i686-w64-mingw32-objdump", "i686-w64-mingw32-strip"),
    "arm64": (LLVM + "llvm-objdump", LLVM + "llvm-strip"),
}
USAGE_START = b"Usage: Quorvanta EnvVar\r\n"
LOADED = re.compile(rb':trace:loaddll:\w+ Loaded L"([^"]*)"')


class Exe:
    def __init__(self, work, kind, target):
        self.label = "%s %s" % ("quorvanta.exe" if kind == "program"
                                else "minimal_win32", target)
        self.target = target
        self.path = work / ("%s-%s" % (kind, target)) / "quorvanta.exe"
        self.loader = LOADERS.get(target)
        self.objdump, self.strip = TOOLS[target]


def imports(exe):
    """The DLL names in the exe's import table."""
    dump = subprocess.run([exe.objdump, "-p", str(exe.path)],
                          check=True, capture_output=True, text=True).stdout
    return re.findall(r"^\s*DLL Name: (\S+)", dump, re.MULTILINE)


def stripped_size(exe, work):
    stripped = work / "stripped.exe"
    subprocess.run([exe.strip, "-o", str(stripped),
                    str(exe.path)], check=True)
    size = stripped.stat().st_size
    stripped.unlink()
    return size


class Wine:
    """A Wine prefix, home and temporary directory under work, with a
    persistent wineserver."""

    def __init__(self, work):
        self.work = work
        self.runs = 0
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "WINEPREFIX": str(work / "prefix"),
            "HOME": str(work / "home"),
            "TMPDIR": str(work / "tmp"),
            # The loader starts this server too, so that -p and -k reach the
            # one it talks to.
            "WINESERVER": WINESERVER,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        }

    def run(self, args, debug="-all", **kwargs):
        env = dict(self.env, WINEDEBUG=debug)
        # Wine's server and services outlive the command and keep its
        # standard streams open, so none of them is a pipe.
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        kwargs.setdefault("timeout", 120)
        return subprocess.run(args, env=env, **kwargs)

    def start(self):
        for name in ("prefix", "home", "tmp"):
            (self.work / name).mkdir()
        self.run([WINESERVER, "-p"], check=True)
        # The first start fills the new prefix and starts Wine's services,
        # which takes seconds; they stay up with the server.
        self.run([LOADERS["x86_64"], "cmd", "/c", "exit"], check=True,
                 timeout=300)

    def stop(self):
        self.run([WINESERVER, "-k"])

    def empty_directory(self):
        self.runs += 1
        directory = self.work / "run" / str(self.runs)
        directory.mkdir(parents=True)
        return directory

    def cannot_run(self, exe):
        """Runs exe with no argument, which prints the usage text; returns
        why it did not, or None."""
        directory = self.empty_directory()
        out, err = directory / "stdout.txt", directory / "stderr.txt"
        try:
            with open(out, "wb") as stdout, open(err, "wb") as stderr:
                result = self.run([exe.loader, str(exe.path)], cwd=directory,
                                  stdout=stdout, stderr=stderr)
        except OSError as error:
            return "%s: %s" % (exe.loader, error.strerror)
        except subprocess.TimeoutExpired:
            return "%s ran %s for more than 120 s" % (exe.loader, exe.label)
        if out.read_bytes().startswith(USAGE_START):
            return None
        said = err.read_bytes().decode(errors="replace").strip()
        return "%s ran %s to status %d%s" % (
            exe.loader, exe.label, result.returncode,
            ": " + said.splitlines()[0] if said else " and no output")

    def loaded_dlls(self, exe):
        """The distinct names, in the order of loading, of the modules Wine
        loads for one run, the exe's own aside; None when the run fails."""
        directory = self.empty_directory()
        trace = self.work / "loaddll.txt"
        with open(trace, "wb") as stderr:
            result = self.run([exe.loader, str(exe.path), "BUILDSTAMP"],
                              cwd=directory, stderr=stderr, debug="+loaddll")
        if result.returncode != 0:
            return None
        names = []
        for path in LOADED.findall(trace.read_bytes()):
            name = path.decode(errors="replace").rsplit("\\", 1)[-1].lower()
            if name != exe.path.name and name not in names:
                names.append(name)
        return names

    def cpu_seconds(self, exe):
        """The CPU time of one run, or None when it fails."""
        directory = self.empty_directory()
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        try:
            result = self.run([exe.loader, str(exe.path), "BUILDSTAMP"],
                              cwd=directory)
        except subprocess.TimeoutExpired:
            return None
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        written = (directory / "TMPSET.BAT").is_file()
        shutil.rmtree(directory)
        if result.returncode != 0 or not written:
            return None
        return (after.ru_utime - before.ru_utime +
                after.ru_stime - before.ru_stime)


def wine_version():
    result = subprocess.run([LOADERS["x86_64"], "--version"],
                            capture_output=True, text=True)
    return result.stdout.strip() or "Wine"


def cell(value, form="%d"):
    return "?" if value is None else form % value


def main():
    work = Path(sys.argv[1])
    runs = int(sys.argv[2])
    exes = [Exe(work, kind, target)
            for target in ("x86_64", "i686")
            for kind in ("program", "minimal")]
    arm64 = Exe(work, "program", "arm64")
    if arm64.path.exists():
        exes.append(arm64)
    figures = {exe.label: {"imports": imports(exe),
                           "bytes": exe.path.stat().st_size,
                           "stripped": stripped_size(exe, work),
                           "loaded": None, "cpu": None, "spread": None}
               for exe in exes}
    notes = []

    wine = Wine(work)
    targets = ("x86_64", "i686")
    if not os.access(LOADERS["x86_64"], os.X_OK):
        notes.append("skipped: all runs under Wine: no %s" % LOADERS["x86_64"])
        targets = ()
    try:
        if targets:
            wine.start()
        for target in targets:
            pair = [exe for exe in exes if exe.target == target]
            why = wine.cannot_run(pair[1]) or wine.cannot_run(pair[0])
            if why:
                notes.append("skipped: %s runs under Wine: %s" % (target, why))
                continue
            for exe in pair:
                figures[exe.label]["loaded"] = wine.loaded_dlls(exe)
            # The program and the limit take turns, so that a change in the
            # machine's load meets both alike.
            times = {exe.label: [] for exe in pair}
            for _ in range(runs):
                for exe in pair:
                    times[exe.label].append(wine.cpu_seconds(exe))
            for exe in pair:
                failed = times[exe.label].count(None)
                if failed:
                    notes.append("%s: %d of %d runs failed" % (exe.label,
                                                              failed, runs))
                    continue
                milliseconds = [t * 1000 for t in times[exe.label]]
                figures[exe.label]["cpu"] = statistics.median(milliseconds)
                figures[exe.label]["spread"] = "%.1f-%.1f" % (
                    min(milliseconds), max(milliseconds))
    finally:
        if targets:
            wine.stop()

    print("%s, one run of `quorvanta BUILDSTAMP` in an empty directory"
          % (wine_version() if targets else "no Wine"))
    print("CPU ms: user+system time of Wine's loader and its children, the"
          " median of %d runs\ntaking turns with the limit of the same word"
          " size" % runs)
    form = "%-22s %7s %8s %9s %9s %8s %12s"
    print(form % ("", "loaded", "imports", "bytes", "stripped", "CPU ms",
                  "CPU min-max"))
    for exe in exes:
        f = figures[exe.label]
        print(form % (exe.label,
                      cell(None if f["loaded"] is None else len(f["loaded"])),
                      len(f["imports"]), f["bytes"], f["stripped"],
                      cell(f["cpu"], "%.1f"), f["spread"] or "?"))
    if arm64 in exes:
        notes.append("%s: imports and sizes only; no CPU time or ratio, its"
                     " runs here would go through an emulator" % arm64.label)
    for note in notes:
        print(note)

    print()
    print("DLLs Wine loaded for the run (its +loaddll trace, in order):")
    for exe in exes:
        loaded = figures[exe.label]["loaded"]
        print("  %-22s %s" % (exe.label, " ".join(loaded) if loaded else "?"))
    print("DLLs imported (objdump -p):")
    for exe in exes:
        print("  %-22s %s" % (exe.label, " ".join(figures[exe.label]["imports"])))

    print()
    form = "%-22s %7s %8s %9s %9s %8s"
    print(form % ("ratio to the limit", "loaded", "imports", "bytes",
                  "stripped", "CPU"))
    for program, limit in ((exes[0], exes[1]), (exes[2], exes[3])):
        own, base = figures[program.label], figures[limit.label]

        def ratio(key, count=lambda value: value):
            if own[key] is None or base[key] is None or not count(base[key]):
                return "?"
            return "%.2f" % (count(own[key]) / count(base[key]))

        print(form % (program.label, ratio("loaded", len),
                      ratio("imports", len), ratio("bytes"),
                      ratio("stripped"), ratio("cpu")))
    print("(the limit of the same word size: bench/minimal_win32.c)")


if __name__ == "__main__":
    main()

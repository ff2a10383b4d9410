#!/usr/bin/env python3
"""Checks the release packages where a user puts them.

Usage: package_test.py [unittest arguments]

Takes the unsigned release from tests/release_fixture.py (built once per
run), builds it a second time from a clone at another path, under another
umask, time zone and locale, and compares the two byte for byte; checks
SHA256SUMS and what the archives record of their members; runs lintian on
the .deb, installs it (root only), runs the installed program once end to
end and removes the package again; checks each Windows zip and runs its exe
under Wine; and that each release tool, called wrongly, prints its usage.
"""
import contextlib
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile
import zoneinfo
from collections import namedtuple
from pathlib import Path
from xml.etree import ElementTree

from release_fixture import (ROOT, USAGE, build_packages,
                             clone_work_tree, differences,
                             elsewhere_conditions, expected_artifacts,
                             form_check, nuget_install, objdump_for,
                             program_bytes, run_tool, scratch,
                             source_date_epoch, stamp_faults,
                             unsigned_release, unsigned_release_elsewhere,
                             wine_checks, WineRun, zip_name)

sys.path.insert(0, str(ROOT / "tools" / "release"))
import release_artifacts  # noqa: E402
from chocolatey import package_id  # noqa: E402
from pe_file import MACHINES, PeError, PeFile  # noqa: E402
from release_artifacts import sbom_name  # noqa: E402
from sbom import cmake_settings  # noqa: E402

DIST = None
SOURCE_DATE_EPOCH = None

# The default of QUORVANTA_PACKAGE_MAINTAINER in cmake/packaging.cmake: a
# packager sets a real one.
PLACEHOLDER_MAINTAINER = "Quorvanta developers <quorvanta@invalid>"

def packages(folder):
    """Each package that the release must hold, and its path in folder."""
    return [(a, Path(folder) / a.file) for a in expected_artifacts()]


def of_kind(kind):
    """Each package of the kind that the release must hold, and its path in
    the release."""
    return [(a, p) for a, p in packages(DIST) if a.kind == kind]


def strip_writes_the_time(artifact):
    """Whether the strip of the artifact's build writes SOURCE_DATE_EPOCH
    into the exe's TimeDateStamp, as MinGW-w64's binutils do; llvm-strip
    leaves the linker's 0."""
    tools = DIST / ".build" / artifact.preset / "build-tools.txt"
    strip = dict(line.split(" ", 1) for line in
                 tools.read_text().splitlines())["strip"]
    return "llvm-strip" not in Path(strip).name


def gzip_header_fixed(data):
    """gzip -n: no file name (flag bit 3) and no time stamp (bytes 4 to 7)."""
    return data[3:8] == b"\0" * 5


def member_faults(kind, path, epoch):
    """What the archive at path (kind tar, control-tar, zip or ar) records of
    the machine that built it: each member must have the time epoch, owner
    and group 0, mode 0755 for a folder or a program and 0644 for the rest,
    and nothing else of that machine. Where the members' order comes from
    walking the staged folder (tar and zip), they come in name order, folder
    by folder; a control-tar is a tar whose order CPack fixes itself."""
    faults = []

    def zip_extra_faults(name, extra):
        # The extra fields a zip member may keep: the extended time stamp
        # with the time above, and the Unix owner field with owner and
        # group 0.
        while extra:
            tag, size = struct.unpack("<HH", extra[:4])
            data, extra = extra[4:4 + size], extra[4 + size:]
            if tag == 0x5455:
                times = struct.unpack(f"<{(size - 1) // 4}I", data[1:])
                if any(t != epoch for t in times):
                    faults.append(f"{name}: times {times} in the extra field")
            elif tag == 0x7875:
                # Version 1, then the user's and the group's number, each
                # after its length.
                if data[0] != 1 or any(data[2:2 + data[1]]) or \
                        any(data[3 + data[1]:]):
                    faults.append(f"{name}: owner {data!r} in the extra field")
            else:
                faults.append(f"{name}: extra field {tag:#06x}")

    def expect(name, is_folder, mode, owner, when):
        program = is_folder or name.endswith(("/bin/quorvanta",
                                              "quorvanta.exe"))
        want = 0o755 if program else 0o644
        if mode != want:
            faults.append(f"{name}: mode {mode:04o}, not {want:04o}")
        if owner != (0, 0):
            faults.append(f"{name}: owner {owner[0]}/{owner[1]}")
        if when != epoch:
            faults.append(f"{name}: time {when}, not {epoch}")

    names = []
    if kind in ("tar", "control-tar"):
        with tarfile.open(path) as archive:
            for member in archive:
                names.append(member.name)
                expect(member.name, member.isdir(), member.mode,
                       (member.uid, member.gid), member.mtime)
                if member.uname not in ("", "root") or \
                        member.gname not in ("", "root"):
                    faults.append(
                        f"{member.name}: owner {member.uname}:{member.gname}")
    elif kind == "zip":
        # A zip stores local time to two seconds, and the packages are made
        # under TZ=UTC.
        dos_time = time.gmtime(epoch - epoch % 2)[:6]
        with zipfile.ZipFile(path) as archive:
            for member in archive.infolist():
                names.append(member.filename)
                when = epoch if member.date_time == dos_time else \
                    member.date_time
                expect(member.filename, member.is_dir(),
                       member.external_attr >> 16 & 0o7777, (0, 0), when)
                zip_extra_faults(member.filename, member.extra)
    elif kind == "ar":
        data = Path(path).read_bytes()
        at = 8
        while at < len(data):
            header = data[at:at + 60]
            name = header[:16].decode().strip().rstrip("/")
            size = int(header[48:58])
            names.append(name)
            expect(name, False, int(header[40:48], 8) & 0o7777,
                   (int(header[28:34]), int(header[34:40])),
                   int(header[16:28]))
            at += 60 + size + size % 2
    if kind in ("tar", "zip") and \
            names != sorted(names, key=lambda n: n.rstrip("/").split("/")):
        faults.append("members out of name order: " + " ".join(names))
    return faults


def expected_release_files(folder):
    """The files of the unsigned release: each package, its SBOM, and
    SHA256SUMS."""
    return [name for artifact, _ in packages(folder)
            for name in (artifact.file, sbom_name(artifact))] + ["SHA256SUMS"]


def musl_program_faults(path):
    """What keeps path from being the program as the musl build makes it:
    linked statically, without any of glibc's marks, and small."""
    faults = []
    _, headers = run_tool(["readelf", "-lW", path])
    if "INTERP" in headers:
        faults.append(f"{path} names a dynamic loader")
    if b"GLIBC" in Path(path).read_bytes():
        faults.append(f"{path} holds glibc's symbol versions")
    # glibc's static program takes more than 800 KiB stripped, musl's 30.
    size = Path(path).stat().st_size
    if size > 65536:
        faults.append(f"{path} takes {size} bytes")
    return faults


def setUpModule():
    global DIST, SOURCE_DATE_EPOCH
    DIST = unsigned_release()
    SOURCE_DATE_EPOCH = source_date_epoch()


def locale_available(name):
    _, listed = run_tool(["locale", "-a"])
    wanted = name.lower().replace("utf-8", "utf8")
    return any(line.lower().replace("utf-8", "utf8") == wanted
               for line in listed.splitlines())


def name_order(names, env):
    """The order that sort gives names under env."""
    return subprocess.run(["sort"], input="".join(f"{n}\n" for n in names),
                          env=env, stdout=subprocess.PIPE,
                          text=True).stdout.split()


class SecondBuild(unittest.TestCase):
    """The second build differs from the first in everything a build must
    not depend on: the folder, the moment (at least a second later), the
    umask, the time zone and the locale."""

    @classmethod
    def setUpClass(cls):
        cls.build = unsigned_release_elsewhere()
        cls.umask, cls.conditions = elsewhere_conditions()

    def test_second_build_gives_the_same_bytes(self):
        conditions = f"umask {self.umask:04o}, TZ={self.conditions['TZ']}, " \
                     f"LC_ALL={self.conditions['LC_ALL']}"
        self.assertEqual(0, self.build.status,
                         f"second build ({conditions}):\n" +
                         "\n".join(self.build.output.splitlines()[-20:]))
        self.assertEqual("", differences(DIST, self.build.folder), conditions)


class SecondBuildConditions(unittest.TestCase):
    def test_second_build_sorts_the_release_names_otherwise(self):
        # So that a build that took the caller's locale shows in the order
        # of SHA256SUMS.
        locale = elsewhere_conditions()[1]["LC_ALL"]
        if locale != "C" and not locale_available(locale):
            self.skipTest(f"no {locale} (localedef -i en_US -f UTF-8 "
                          f"en_US.UTF-8)")
        names = [line.split()[1] for line in
                 (DIST / "SHA256SUMS").read_text().splitlines()]
        self.assertNotEqual(name_order(names, os.environ),
                            name_order(names, dict(os.environ, LC_ALL=locale)),
                            f"LC_ALL={locale} sorts the names as this locale "
                            f"does")


class ChecksumsAndMembers(unittest.TestCase):
    def test_sums_list_every_package_and_its_sbom_and_match(self):
        # The unsigned release: no signature beside any zip.
        expected = sorted((name for artifact, _ in packages(DIST)
                           for name in (artifact.file, sbom_name(artifact))),
                          key=str.encode)
        sums = (Path(DIST) / "SHA256SUMS").read_text()
        self.assertEqual(expected,
                         [line.split()[1] for line in sums.splitlines()])
        status, said = run_tool(["sha256sum", "--quiet", "--strict", "-c",
                                 "SHA256SUMS"], cwd=DIST)
        self.assertEqual(0, status, said)

    def test_release_folder_holds_nothing_else(self):
        self.assertEqual(
            sorted(expected_release_files(DIST) + ["manifests"]),
            sorted(n for n in os.listdir(DIST) if not n.startswith(".")))

    def test_every_kind_of_package_has_its_content_checks(self):
        kinds = {artifact.kind for artifact, _ in packages(DIST)}
        self.assertEqual([], sorted(kinds - set(CONTENT_CHECKS)),
                         "kinds of package of "
                         "tools/release/release_artifacts.py "
                         "that no test class here checks the contents of")

    def test_archive_members_are_normalized(self):
        with tempfile.TemporaryDirectory() as work:
            for artifact, package in packages(DIST):
                name = package.name
                if artifact.form in release_artifacts.TAR_COMPRESSORS:
                    kinds = [("tar", package)]
                    if artifact.form == "tar.gz":
                        with self.subTest(package=name, check="gzip -n"):
                            self.assertTrue(
                                gzip_header_fixed(package.read_bytes()[:10]))
                elif artifact.form == "deb":
                    control = Path(work, "control.tar")
                    data = Path(work, "data.tar")
                    for what, path in (("--ctrl-tarfile", control),
                                       ("--fsys-tarfile", data)):
                        with open(path, "wb") as out:
                            subprocess.run(["dpkg-deb", what, str(package)],
                                           stdout=out, check=True)
                    kinds = [("ar", package), ("control-tar", control),
                             ("tar", data)]
                elif artifact.form == "zip":
                    kinds = [("zip", package)]
                else:
                    self.fail(f"{name}: no check of the members of a "
                              f"package of form {artifact.form}")
                for kind, path in kinds:
                    with self.subTest(package=name, members=kind):
                        self.assertEqual(
                            [], member_faults(kind, path, SOURCE_DATE_EPOCH))

    def test_no_file_names_the_build_folder(self):
        # Of each package, every file in it (the SBOMs beside them:
        # tests/sbom_test.py).
        text = str(ROOT).encode()
        for artifact, package in packages(DIST):
            with self.subTest(package=package.name):
                files = release_artifacts.members(package, artifact)
                self.assertIn(artifact.program, files)
                holding = []
                for name, (data, _) in files.items():
                    if name.endswith(".gz"):
                        data = subprocess.run(["gzip", "-dc"], input=data,
                                              check=True,
                                              stdout=subprocess.PIPE).stdout
                    if text in data:
                        holding.append(name)
                self.assertEqual([], holding)


def deb_field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], check=True,
                          stdout=subprocess.PIPE,
                          text=True).stdout.rstrip("\n")


class LinuxPackages(unittest.TestCase):
    """Each .deb and each tar of the Linux program."""

    def test_control_fields(self):
        architecture = subprocess.run(["dpkg", "--print-architecture"],
                                      check=True, stdout=subprocess.PIPE,
                                      text=True).stdout.strip()
        for _, deb in of_kind("deb"):
            with self.subTest(package=deb.name):
                self.assertEqual("quorvanta/utils",
                                 f"{deb_field(deb, 'Package')}/"
                                 f"{deb_field(deb, 'Section')}")
                self.assertEqual(architecture,
                                 deb_field(deb, "Architecture"))
                self.assertGreater(
                    len(deb_field(deb, "Description").splitlines()), 2)
                self.assertRegex(deb_field(deb, "Maintainer"),
                                 r"^[^<]+ <[^>]+@[^>]+>$")
                # A static program loads no library, so the package depends
                # on nothing.
                self.assertEqual("", deb_field(deb, "Depends"))

    def test_deb_contents(self):
        for _, deb in of_kind("deb"):
            listed = subprocess.run(["dpkg-deb", "-c", str(deb)], check=True,
                                    stdout=subprocess.PIPE, text=True).stdout
            files = {line.split()[-1] for line in listed.splitlines()}
            for path in ("./usr/bin/quorvanta",
                         "./usr/share/man/man1/quorvanta.1.gz",
                         "./usr/share/doc/quorvanta/README.md",
                         "./usr/share/doc/quorvanta/copyright",
                         "./usr/share/doc/quorvanta/changelog.gz",
                         "./usr/share/lintian/overrides/quorvanta"):
                with self.subTest(package=deb.name, path=path):
                    self.assertIn(path, files)

    def test_tar_contents(self):
        for artifact, tar in of_kind("linux-tar"):
            top = artifact.program.split("/", 1)[0]
            with tarfile.open(tar) as archive:
                names = set(archive.getnames())
                for path in ("bin/quorvanta",
                             "share/man/man1/quorvanta.1.gz",
                             "share/doc/quorvanta/README.md", "LICENSE"):
                    with self.subTest(package=tar.name, path=path):
                        self.assertIn(f"{top}/{path}", names)
                with self.subTest(package=tar.name, path="LICENSE"):
                    self.assertEqual(
                        (ROOT / "LICENSE").read_bytes(),
                        archive.extractfile(f"{top}/LICENSE").read())
                with self.subTest(package=tar.name, path=artifact.program), \
                        tempfile.TemporaryDirectory() as work:
                    archive.extract(artifact.program, work)
                    self.assertEqual([], musl_program_faults(
                        Path(work, artifact.program)))

    def test_lintian_reports_only_a_placeholder_maintainer(self):
        if not shutil.which("lintian"):
            self.fail("lintian is not installed (Debian package lintian)")
        for _, deb in of_kind("deb"):
            with self.subTest(package=deb.name):
                _, tags = run_tool(["lintian", "--show-overrides", deb])
                unexpected = [line.split()[2] for line in tags.splitlines()
                              if re.match(r"[EW]: ", line)]
                if deb_field(deb, "Maintainer") == PLACEHOLDER_MAINTAINER:
                    unexpected = [t for t in unexpected
                                  if t != "bogus-mail-host"]
                self.assertEqual([], unexpected, tags)


def needs_root(test):
    return unittest.skipUnless(os.geteuid() == 0,
                               "installing the .deb needs root")(test)


@contextlib.contextmanager
def installed(deb):
    """The .deb installed while the block runs, and removed again."""
    status, said = run_tool(["dpkg", "-i", deb])
    if status != 0:
        raise AssertionError(f"dpkg -i {deb}:\n{said}")
    try:
        yield
    finally:
        subprocess.run(["dpkg", "-r", "quorvanta"], check=True,
                       stdout=subprocess.DEVNULL)


@needs_root
class InstalledDeb(unittest.TestCase):
    """Each .deb of the release, installed in turn."""
    PROGRAM = Path("/usr/bin/quorvanta")
    PAGE = Path("/usr/share/man/man1/quorvanta.1.gz")
    DOC = Path("/usr/share/doc/quorvanta")

    def run_program(self, args, env):
        with tempfile.TemporaryDirectory() as run:
            completed = subprocess.run([str(self.PROGRAM), *args], cwd=run,
                                       env=env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            bat = Path(run, "TMPSET.BAT")
            content = bat.read_bytes() if bat.exists() else None
        return completed, content

    def test_program_is_static_musl(self):
        for _, deb in of_kind("deb"):
            with self.subTest(package=deb.name), installed(deb):
                _, said = run_tool(["ldd", self.PROGRAM])
                self.assertIn("not a dynamic executable", said)
                self.assertEqual([], musl_program_faults(self.PROGRAM))

    def test_installed_program_runs(self):
        for _, deb in of_kind("deb"):
            with self.subTest(package=deb.name), installed(deb):
                completed, content = self.run_program([], {})
                self.assertEqual((1, USAGE, b"", None),
                                 (completed.returncode, completed.stdout,
                                  completed.stderr, content))
                zone = "Asia/Kathmandu"
                before = time.time()
                completed, content = self.run_program(["BUILDSTAMP"],
                                                      {"TZ": zone})
                after = time.time()
                self.assertEqual((0, b"", b""),
                                 (completed.returncode, completed.stdout,
                                  completed.stderr))
                self.assertIsNone(stamp_faults(
                    content or b"", b"BUILDSTAMP", before, after,
                    zoneinfo.ZoneInfo(zone)))

    def test_manual_page(self):
        for _, deb in of_kind("deb"):
            with self.subTest(package=deb.name), installed(deb):
                if shutil.which("man"):
                    self.assertEqual(str(self.PAGE), subprocess.run(
                        ["man", "-w", "quorvanta"], stdout=subprocess.PIPE,
                        text=True).stdout.strip())
                data = self.PAGE.read_bytes()
                self.assertTrue(gzip_header_fixed(data))
                self.assertEqual((ROOT / "doc" / "quorvanta.1").read_bytes(),
                                 subprocess.run(["gzip", "-dc"], input=data,
                                                stdout=subprocess.PIPE).stdout)

    def test_documents(self):
        for _, deb in of_kind("deb"):
            with self.subTest(package=deb.name), installed(deb):
                self.assertEqual((ROOT / "README.md").read_bytes(),
                                 (self.DOC / "README.md").read_bytes())
                changelog = (self.DOC / "changelog.gz").read_bytes()
                self.assertTrue(gzip_header_fixed(changelog))
                text = subprocess.run(["gzip", "-dc"], input=changelog,
                                      stdout=subprocess.PIPE).stdout
                self.assertEqual((ROOT / "doc" / "changelog").read_bytes(),
                                 text)
                version = deb_field(deb, "Version")
                self.assertEqual(
                    f"quorvanta ({version}) unstable; urgency=medium",
                    text.decode().splitlines()[0])
                self.assertIn("quorvanta: statically-linked-binary "
                              "[usr/bin/quorvanta]",
                              Path("/usr/share/lintian/overrides/quorvanta")
                              .read_text().splitlines())

    def test_copyright_is_the_licence_machine_readable(self):
        for _, deb in of_kind("deb"):
            with self.subTest(package=deb.name), installed(deb):
                copyright_lines = (self.DOC / "copyright").read_text() \
                    .splitlines()
                licence = (ROOT / "LICENSE").read_text().splitlines()
                holders = [line[len("Copyright (c) "):] for line in licence
                           if line.startswith("Copyright (c) ")]
                self.assertEqual(
                    ["Format: https://www.debian.org/doc/packaging-manuals/"
                     "copyright-format/1.0/",
                     *(f"Copyright: {h}" for h in holders), "License: Expat"],
                    [line for i, line in enumerate(copyright_lines)
                     if i == 0 or line.startswith(("Copyright:", "License:"))])
                # The licence's text follows its copyright line; in the
                # copyright file each line is indented by a blank and an
                # empty one is written " .".
                text = copyright_lines[
                    copyright_lines.index("License: Expat") + 1:]
                text = ["" if line == " ." else line[1:] for line in text]
                start = next(i for i, line in enumerate(licence)
                             if line.startswith("Copyright (c) "))
                after = licence[start + 1:]
                while after and not after[0]:
                    after.pop(0)
                self.assertEqual(after, text)


@needs_root
class DebRemoval(unittest.TestCase):
    def test_removal_leaves_nothing(self):
        for _, deb in of_kind("deb"):
            with self.subTest(package=deb.name):
                self.assertEqual(0, run_tool(["dpkg", "-i", deb])[0])
                status, said = run_tool(["dpkg", "-r", "quorvanta"])
                self.assertEqual(0, status, said)
                left = [p for p in (InstalledDeb.PROGRAM, InstalledDeb.PAGE,
                                    InstalledDeb.DOC,
                                    Path("/usr/share/lintian/overrides/"
                                         "quorvanta"))
                        if p.exists()]
                self.assertEqual([], left)


def windows_zip(artifact, test):
    """The Windows zip of the artifact in the release; skips or fails test
    where there is none, as the tools to build it are missing or not."""
    package = DIST / artifact.file
    if package.is_file():
        return package
    why = release_artifacts.missing_tools(artifact.preset)
    if why:
        test.skipTest(f"{artifact.file}: {why}")
    test.fail(f"no {artifact.file}, though the tools to build "
              f"{artifact.preset} are installed")


class WindowsZips(unittest.TestCase):
    """Each zip, unpacked where a user unpacks it."""

    def unpacked(self, artifact):
        package = windows_zip(artifact, self)
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        with zipfile.ZipFile(package) as archive:
            archive.extractall(work.name)
        exe = Path(work.name, artifact.program)
        version, _ = zip_name(package.name)
        return Path(work.name), exe.parent, version

    def test_zip_holds_the_exe_and_its_texts(self):
        for artifact, _ in of_kind("windows-zip"):
            with self.subTest(package=artifact.file):
                unpacked, folder, version = self.unpacked(artifact)
                self.assertEqual(
                    sorted(f"{folder.name}/{n}" for n in
                           ("LICENSE.txt", "README.txt", "quorvanta.exe")),
                    sorted(str(p.relative_to(unpacked))
                           for p in unpacked.rglob("*") if p.is_file()))
                try:
                    exe = PeFile((folder / "quorvanta.exe").read_bytes())
                except PeError as error:
                    self.fail(f"quorvanta.exe: {error}")
                self.assertEqual(MACHINES[artifact.arch], exe.machine)
                # Neither linker writes a time (0).
                self.assertEqual(SOURCE_DATE_EPOCH
                                 if strip_writes_the_time(artifact) else 0,
                                 exe.time_stamp)

    def test_texts_are_the_documents_with_crlf(self):
        template = (ROOT / "doc" / "windows-readme.txt").read_text()
        licence = (ROOT / "LICENSE").read_text()
        for artifact, _ in of_kind("windows-zip"):
            with self.subTest(package=artifact.file):
                _, folder, version = self.unpacked(artifact)
                readme = (folder / "README.txt").read_bytes()
                self.assertEqual(
                    template.replace("@PROJECT_VERSION@", version)
                    .replace("\n", "\r\n").encode(), readme)
                # Notepad shows the text as it is: no Markdown, and the
                # usage text as the program prints it.
                self.assertEqual([], re.findall(
                    rb"(?m)^```.*|\]\(|`[^`\r\n]+`|\*\*", readme))
                self.assertIn(b"".join(b"    " + line + b"\r\n"
                                       for line in USAGE.split(b"\r\n")[:3]),
                              readme)
                self.assertEqual(licence.replace("\n", "\r\n").encode(),
                                 (folder / "LICENSE.txt").read_bytes())

    def test_exe_form_manifest_and_version(self):
        # Stripped for the package, the exe keeps its resources, and its
        # version is the one in the zip's name.
        for artifact, _ in of_kind("windows-zip"):
            with self.subTest(package=artifact.file):
                _, folder, version = self.unpacked(artifact)
                if not shutil.which(objdump_for(artifact.arch)):
                    self.skipTest(f"{objdump_for(artifact.arch)} is not "
                                  f"installed")
                status, said = form_check(folder / "quorvanta.exe",
                                          artifact.arch, version)
                self.assertEqual(0, status, said)


class WindowsZipsUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.wine_run = WineRun(cls.work.name)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_exe_from_the_zip_runs_under_wine(self):
        for artifact, _ in of_kind("windows-zip"):
            with self.subTest(package=artifact.file):
                package = windows_zip(artifact, self)
                with tempfile.TemporaryDirectory() as unpacked:
                    with zipfile.ZipFile(package) as archive:
                        archive.extractall(unpacked)
                    exe = Path(unpacked, artifact.program)
                    wine_checks(self, self.wine_run, artifact.arch, exe)


class ReleaseList(unittest.TestCase):
    """tools/release/release_artifacts.py --json, which the release workflow
    reads: the release's packages for a version, each file's name read back
    as that package."""

    def test_json_names_each_package_of_the_version_once(self):
        completed = subprocess.run(
            [str(ROOT / "tools" / "release" / "release_artifacts.py"),
             "--json", "--version", "2.0.1+b1"], stdout=subprocess.PIPE,
            text=True, check=True)
        listed = json.loads(completed.stdout)
        files = [entry["file"] for entry in listed]
        self.assertEqual(sorted(set(files)), sorted(files))
        self.assertEqual(
            sorted(a.file for a in expected_artifacts()),
            sorted(f.replace("2.0.1+b1", release_artifacts.project_version())
                   for f in files))
        for entry in listed:
            with self.subTest(file=entry["file"]):
                self.assertIn("2.0.1+b1", entry["file"])
                self.assertIn("2.0.1%2Bb1", entry["purl"])
                self.assertEqual(entry["file"] + ".cdx.json", entry["sbom"])
                found = release_artifacts.artifact_of(entry["file"])
                self.assertEqual((entry["kind"], entry["arch"]),
                                 (found.kind, found.arch))
        self.assertIsNone(release_artifacts.artifact_of(
            "quorvanta-2.0.1-windows-mips.zip"))

    def test_sums_are_written_again_the_same_and_a_stray_file_refused(self):
        folder = scratch("release")
        shutil.copytree(DIST, folder)
        # As the step finds the folder: no SHA256SUMS, no manifests yet.
        (folder / "SHA256SUMS").unlink()
        shutil.rmtree(folder / "manifests")
        sums = [ROOT / "tools" / "release" / "run_step.py", "sums", folder]
        self.assertEqual((0, ""), run_tool(sums))
        self.assertEqual((DIST / "SHA256SUMS").read_bytes(),
                         (folder / "SHA256SUMS").read_bytes())
        for stray in ("quorvanta-1.0.0-windows-mips.zip", "notes.txt"):
            with self.subTest(stray=stray):
                (folder / stray).write_bytes(b"")
                status, said = run_tool(sums)
                (folder / stray).unlink()
                self.assertEqual(1, status, said)
                self.assertEqual(
                    [f"tools/release/packages: {stray}: no file of the "
                     f"release that tools/release/release_artifacts.py "
                     f"lists"], said.splitlines())

    def test_the_sbom_step_refuses_a_package_without_its_sbom(self):
        # The release workflow's list of what to attest an SBOM of.
        for artifact, _ in packages(DIST):
            with self.subTest(package=artifact.file):
                folder = scratch("release")
                folder.mkdir()
                for name in release_artifacts.release_files(DIST):
                    if name != sbom_name(artifact):
                        shutil.copy2(DIST / name, folder)
                output = folder / "github-output"
                status, said = run_tool(
                    [ROOT / "tools" / "ci" / "release-sboms", folder],
                    env=dict(os.environ, GITHUB_OUTPUT=str(output)))
                self.assertEqual(
                    (1, f"::error::{folder} holds no {sbom_name(artifact)}\n",
                     False), (status, said, output.exists()))

    def test_a_bad_version_is_refused(self):
        completed = subprocess.run(
            [str(ROOT / "tools" / "release" / "release_artifacts.py"),
             "--json", "--version", "1.0 beta"], stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        self.assertEqual((1, ""), (completed.returncode, completed.stdout))
        self.assertIn("is no version", completed.stderr)


class ReleaseVersion(unittest.TestCase):
    """tools/ci/release-version, the release workflow's first check: the
    pushed tag must be v and the project's version, nothing more or less,
    for the packages are named by that version."""

    def test_only_the_tag_of_the_projects_version_is_taken(self):
        version = release_artifacts.project_version()
        major, minor, _ = version.split(".", 2)
        epoch = subprocess.run(["git", "-C", str(ROOT), "log", "-1",
                                "--format=%ct"], check=True, text=True,
                               stdout=subprocess.PIPE).stdout.strip()
        cases = [(f"v{version}", True), (f"v{version}-rc1", False),
                 (f"v{version}.1", False), (f"{version}", False),
                 (f"release-v{version}", False), (f"v{major}.{minor}", False),
                 ("", False)]
        for tag, taken in cases:
            with self.subTest(tag=tag):
                output = scratch("release-version") / "github-output"
                output.parent.mkdir()
                status, said = run_tool(
                    [ROOT / "tools" / "ci" / "release-version"],
                    env=dict(os.environ, GITHUB_REF_NAME=tag,
                             GITHUB_OUTPUT=str(output)))
                written = output.read_text() if output.exists() else ""
                if taken:
                    self.assertEqual(0, status, said)
                    self.assertEqual(
                        f"version={version}\nepoch={epoch}\n",
                        written)
                else:
                    self.assertEqual(
                        (1, f"::error::the tag {tag} is not v{version}, the "
                            f"version in CMakeLists.txt\n", ""),
                        (status, said, written))


# Lines appended to a clone's tools/release/release_artifacts.py: its list
# holds the musl build's packages alone and one more of them, by the name
# of one that CPack's TGZ makes, but made by TXZ, which writes a .tar.xz.
MISNAMED_ENTRY = """
_listed = artifacts


def artifacts(version):
    found = [a for a in _listed(version) if a.preset == "musl"]
    return found + [found[0]._replace(
        maker="cpack:TXZ", file=found[0].file.replace(".tar.gz", "-b.tar.gz"))]
"""


class ListDrivesTheRelease(unittest.TestCase):
    """tools/release/packages makes what the list holds, or says which
    package it could not make."""

    def test_a_listed_package_not_made_fails_naming_it(self):
        clone = scratch("misnamed") / "quorvanta"
        clone_work_tree(clone)
        listing = clone / "tools" / "release" / "release_artifacts.py"
        listing.write_text(listing.read_text() + MISNAMED_ENTRY)
        release = clone.parent / "release"
        build = build_packages(release, root=clone)
        version = release_artifacts.project_version()
        missing = f"quorvanta-{version}-linux-x86_64-b.tar.gz"
        self.assertEqual(1, build.status, build.output)
        self.assertEqual(
            [f"tools/release/packages: {missing}: listed, but CPack's TXZ in "
             f"the build of musl did not make it"],
            [line for line in build.output.splitlines()
             if line.startswith("tools/release/packages:")])
        self.assertEqual([], [p.name for p in release.iterdir()
                              if not p.name.startswith(".")])


# The namespaces of the .nuspec that NuGet 2.8 reads, 2013/05 the newest.
OLD_NUSPEC_NAMESPACES = [
    f"http://schemas.microsoft.com/packaging/{when}/nuspec.xsd"
    for when in ("2010/07", "2011/08", "2012/06", "2013/01", "2013/05")]
NUSPEC_FIELDS = ("id", "version", "title", "authors", "projectUrl",
                 "licenseUrl", "description", "tags", "packageSourceUrl",
                 "releaseNotes")
CORE_PROPERTIES = re.compile(
    r"package/services/metadata/core-properties/[0-9a-f]{32}\.psmdcp")
OPC = {"rels": "http://schemas.openxmlformats.org/package/2006/"
               "relationships",
       "types": "http://schemas.openxmlformats.org/package/2006/"
                "content-types",
       "core": "http://schemas.openxmlformats.org/package/2006/metadata/"
               "core-properties",
       "dc": "http://purl.org/dc/elements/1.1/"}


# A Chocolatey package of the release: its entry, path, id, the entry of
# the zip whose exe it carries, and its members by name.
Nupkg = namedtuple("Nupkg", "artifact path id carried members")


def chocolatey_packages():
    found = []
    for artifact, path in of_kind("chocolatey"):
        with zipfile.ZipFile(path) as archive:
            members = {n: archive.read(n) for n in archive.namelist()}
        found.append(Nupkg(artifact, path, package_id(artifact),
                           release_artifacts.artifact_of(artifact.exe_from),
                           members))
    return found


def nuspec_fields(nupkg):
    """The .nuspec's namespace and its metadata's fields, by name."""
    spec = ElementTree.fromstring(nupkg.members[f"{nupkg.id}.nuspec"])
    namespace = spec.tag.partition("}")[0].lstrip("{")
    metadata = spec.find(f"{{{namespace}}}metadata")
    return namespace, {child.tag.partition("}")[2]: (child.text or "").strip()
                       for child in metadata}


class ChocolateyPackage(unittest.TestCase):
    """Each Chocolatey package, as NuGet's client and Chocolatey read it."""

    @classmethod
    def setUpClass(cls):
        cls.nupkgs = chocolatey_packages()

    def test_members_are_the_package_parts_and_tools(self):
        for nupkg in self.nupkgs:
            with self.subTest(package=nupkg.path.name):
                names = sorted(nupkg.members)
                properties = [n for n in names if CORE_PROPERTIES.fullmatch(n)]
                self.assertEqual(1, len(properties), names)
                self.assertEqual(sorted(["[Content_Types].xml", "_rels/.rels",
                                         properties[0], f"{nupkg.id}.nuspec",
                                         "tools/LICENSE.txt",
                                         "tools/VERIFICATION.txt",
                                         nupkg.artifact.signed]), names)

    def test_nuspec_has_the_fields_in_a_namespace_nuget_reads(self):
        for nupkg in self.nupkgs:
            with self.subTest(package=nupkg.path.name):
                namespace, fields = nuspec_fields(nupkg)
                self.assertIn(namespace, OLD_NUSPEC_NAMESPACES)
                self.assertEqual([], [f for f in NUSPEC_FIELDS
                                      if not fields.get(f)])
                version = release_artifacts.version_of(nupkg.artifact)
                self.assertEqual((nupkg.id, version),
                                 (fields["id"], fields["version"]))
                for name in ("projectUrl", "licenseUrl", "packageSourceUrl"):
                    self.assertRegex(fields[name], r"^https://[^\s]+$", name)

    def test_nuspec_says_what_the_build_says_of_the_package(self):
        # The licence asks nothing of whoever installs the program, so
        # Chocolatey must not stop to ask for its acceptance; the
        # description is the long text and the summary the one line, as
        # CPack has them for the other packages.
        for nupkg in self.nupkgs:
            with self.subTest(package=nupkg.path.name):
                _, fields = nuspec_fields(nupkg)
                settings = cmake_settings(DIST / ".build" /
                                          nupkg.artifact.preset /
                                          "CPackConfig.cmake")
                self.assertEqual(
                    ("false", settings["CPACK_PACKAGE_DESCRIPTION"],
                     settings["CPACK_PACKAGE_DESCRIPTION_SUMMARY"],
                     settings["CPACK_PACKAGE_VENDOR"]),
                    (fields.get("requireLicenseAcceptance"),
                     fields["description"], fields.get("summary"),
                     fields["authors"]))

    def test_relationships_and_content_types_name_every_part(self):
        for nupkg in self.nupkgs:
            with self.subTest(package=nupkg.path.name):
                members = nupkg.members
                relationships = ElementTree.fromstring(members["_rels/.rels"])
                targets = {r.get("Type").rsplit("/", 1)[-1]: r.get("Target")
                           for r in relationships.findall("rels:Relationship",
                                                          OPC)}
                self.assertEqual({"manifest", "core-properties"},
                                 set(targets))
                self.assertEqual(f"/{nupkg.id}.nuspec", targets["manifest"])
                self.assertTrue(CORE_PROPERTIES.fullmatch(
                    targets["core-properties"].lstrip("/")))
                self.assertIn(targets["core-properties"].lstrip("/"), members)
                types = ElementTree.fromstring(members["[Content_Types].xml"])
                extensions = {d.get("Extension") for d in
                              types.findall("types:Default", OPC)}
                self.assertEqual(set(), {n.rsplit(".", 1)[-1] for n in members
                                         if not n.startswith("[")} -
                                 extensions)
                properties = ElementTree.fromstring(
                    members[targets["core-properties"].lstrip("/")])
                self.assertEqual(nupkg.id, properties.findtext(
                    "dc:identifier", None, OPC))

    def test_exe_is_the_release_exe_and_texts_have_crlf(self):
        for nupkg in self.nupkgs:
            with self.subTest(package=nupkg.path.name):
                self.assertEqual(program_bytes(DIST, nupkg.carried),
                                 nupkg.members[nupkg.artifact.signed])
                self.assertEqual(
                    (ROOT / "LICENSE").read_text().replace("\n", "\r\n")
                    .encode(), nupkg.members["tools/LICENSE.txt"])
                text = nupkg.members["tools/VERIFICATION.txt"]
                self.assertNotIn(b"\n", text.replace(b"\r\n", b""))

    def test_verification_gives_the_zip_and_exe_hashes(self):
        sums = dict(reversed(line.split()) for line in
                    (DIST / "SHA256SUMS").read_text().splitlines())
        for nupkg in self.nupkgs:
            text = nupkg.members["tools/VERIFICATION.txt"].decode()
            exe = hashlib.sha256(
                nupkg.members[nupkg.artifact.signed]).hexdigest()
            for fact in (nupkg.carried.file, sums[nupkg.carried.file], exe,
                         "SHA256SUMS"):
                with self.subTest(package=nupkg.path.name, fact=fact):
                    self.assertIn(fact, text)

    def test_nuget_installs_it_from_the_release_folder(self):
        for nupkg in self.nupkgs:
            with self.subTest(package=nupkg.path.name):
                installed, said = nuget_install(DIST, nupkg.id)
                self.assertIsNotNone(installed, said)
                self.assertEqual(
                    program_bytes(DIST, nupkg.carried),
                    (installed / nupkg.artifact.signed).read_bytes())
                self.assertEqual(
                    nupkg.members["tools/LICENSE.txt"],
                    (installed / "tools" / "LICENSE.txt").read_bytes())

    def test_nuget_refuses_a_nuspec_namespace_it_cannot_read(self):
        # So that the install above shows NuGet read this .nuspec.
        for nupkg in self.nupkgs:
            with self.subTest(package=nupkg.path.name):
                source = scratch("newer-nuspec")
                source.mkdir()
                with zipfile.ZipFile(nupkg.path) as archive, \
                        zipfile.ZipFile(source / nupkg.path.name, "w") as copy:
                    for info in archive.infolist():
                        data = archive.read(info)
                        if info.filename == f"{nupkg.id}.nuspec":
                            data = re.sub(rb"packaging/\d{4}/\d{2}/nuspec",
                                          b"packaging/2015/06/nuspec", data)
                        copy.writestr(info, data)
                installed, said = nuget_install(source, nupkg.id)
                self.assertIsNone(installed, said)
                self.assertIn("incompatible", said)


# The test class that checks the contents of each kind of package.
CONTENT_CHECKS = {"linux-tar": LinuxPackages, "deb": LinuxPackages,
                  "windows-zip": WindowsZips, "chocolatey": ChocolateyPackage}


class CommandLineMisuse(unittest.TestCase):
    """A release tool called wrongly prints its usage line and ends with
    status 2, before it does anything."""

    def test_wrong_arguments_print_the_usage(self):
        cases = [
            (["tools/release/run_step.py"], "tools/release/run_step.py"),
            (["tools/release/run_step.py", "sign-everything"],
             "tools/release/run_step.py"),
            (["tools/release/run_step.py", "manifests"],
             "tools/release/run_step.py manifests"),
            (["tools/release/run_step.py", "finish-zips"],
             "tools/release/run_step.py finish-zips"),
            (["tools/release/verify-release"], "tools/release/verify-release"),
            (["tools/release/verify-release", "one", "two"],
             "tools/release/verify-release"),
            (["tools/release/packages", "--attach-signatures"],
             "tools/release/packages"),
            (["tools/release/packages", "--sign"], "tools/release/packages"),
            (["tools/release/packages", "one", "two"],
             "tools/release/packages"),
            (["tools/release/packages", "--signed-exes"],
             "tools/release/packages"),
            (["tools/release/packages", "--unsigned-exes", "exes", "folder"],
             "tools/release/packages"),
            (["tools/release/packages", "--unsigned-exes", "exes",
              "--signed-exes", "signed"], "tools/release/packages"),
            (["tools/release/release_artifacts.py"],
             "tools/release/release_artifacts.py"),
            (["tools/release/release_artifacts.py", "--json", "--version"],
             "tools/release/release_artifacts.py"),
            (["tools/release/release_artifacts.py", "--json", "1.0.0"],
             "tools/release/release_artifacts.py"),
        ]
        for args, program in cases:
            with self.subTest(args=args):
                with tempfile.TemporaryDirectory() as run:
                    completed = subprocess.run(
                        [str(ROOT / args[0]), *args[1:]], cwd=run,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                        text=True)
                    self.assertEqual([], os.listdir(run))
                self.assertEqual(2, completed.returncode, completed.stderr)
                self.assertEqual("", completed.stdout)
                self.assertTrue(completed.stderr.startswith(
                    f"usage: {program} "), completed.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)

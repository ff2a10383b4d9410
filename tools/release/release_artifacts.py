#!/usr/bin/env python3
"""The release list: each package of a release, its kind, what makes it
(its maker) and the archive it is (its form), its file name, the build
(CMake preset) and program it carries, its package URL (purl), and what in
it is signed where the release is signed. tools/release/packages builds the
presets that the entries need, runs each maker on every entry of its kind
and normalizes each package by its form; every other step,
tools/release/verify-release and the release tests take the packages from
here too. A new package is one more entry of artifacts(); a new kind, its
entry and its maker; a new form, its reader and normalizer here.

  release_artifacts.py --json [--version V]
      Prints the list as a JSON array of objects, one per package, for
      version V (default: the project's, from CMakeLists.txt): "kind",
      "maker", "form", "file", "sbom" (its SBOM's file name), "arch",
      "preset", "program", "purl", "signed", "signature" and "exe_from"
      (null where none).
  release_artifacts.py --windows-targets
      Prints each Windows target, "ARCH PRESET", one a line.

Beside each package goes its SBOM, <file>.cdx.json; beside each Windows zip
whose exe is signed, that exe's signature alone, <signature>; SHA256SUMS
lists them all.
"""
import argparse
import io
import json
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from collections import namedtuple
from pathlib import Path
from urllib.parse import quote

ROOT = Path(__file__).resolve().parents[2]


def project_fields(root=ROOT):
    """The project's name and version, from project() in CMakeLists.txt."""
    text = (Path(root) / "CMakeLists.txt").read_text()
    match = re.search(r"^project\((\w+) VERSION (\S+)", text, re.M)
    if not match:
        raise ValueError("CMakeLists.txt: no project(NAME VERSION ...)")
    return match.groups()


def project_version(root=ROOT):
    """The project's version, from project() in CMakeLists.txt."""
    return project_fields(root)[1]


# The program's name, as the project and so CPack call it: the packages',
# the program's and the exe's.
PROGRAM = project_fields()[0]

# The Windows targets: the name of each in a zip's name (ARM64 by Windows's
# own name for it, as %PROCESSOR_ARCHITECTURE% gives it), the preset that
# builds it, the PE header's machine field of its exe, and the compiler
# without which it cannot be built here (None for ARM64: clang, lld and the
# MinGW-w64 headers, which tools/testing/arm64-tools-missing looks for).
WindowsTarget = namedtuple("WindowsTarget", "arch preset machine compiler")
WINDOWS_TARGETS = (
    WindowsTarget("x86_64", "mingw-x86_64", 0x8664, "x86_64-w64-mingw32-g++"),
    WindowsTarget("i686", "mingw-i686", 0x014C, "i686-w64-mingw32-g++"),
    WindowsTarget("arm64", "mingw-aarch64", 0xAA64, None))

# The Chocolatey package carries the x86_64 exe alone, as tools/<program>.exe,
# which Chocolatey puts on the PATH with no install script. Choosing the exe
# for the machine would take a PowerShell install script, which nothing here
# can run or test; the x86_64 exe runs on x64 Windows and, emulated, on
# Windows 11 on ARM. 32-bit Windows takes the i686 zip.
CHOCOLATEY_ARCH = "x86_64"

# kind: what the package is to its users (linux-tar, deb, windows-zip,
# chocolatey); the tests check each kind's contents. maker: what makes it,
# "cpack:<GENERATOR>" (CPack's generator, run in the build of the preset)
# or the name of a module of tools/release/ whose make() writes it. form:
# the archive it is (tar.gz, deb or zip; FORMS), by which it is read and
# normalized. file: the package's file name. arch: the target it is for.
# preset: the CMake preset whose build made the program in it. program: the
# program's path inside the package. purl: its package URL. signed: the
# path inside it of the exe that is signed where the release is signed, or
# None. signature: the file beside the release that holds that exe's
# signature alone, or None. exe_from: the package of the release whose
# finished exe it carries (made after that one's exe is signed), or None
# where its maker makes it with its program.
Artifact = namedtuple("Artifact", "kind maker form file arch preset program "
                                  "purl signed signature exe_from")


def artifacts(version):
    """The packages of the release of version, in the order they are
    made."""
    # A package URL carries the version percent-encoded.
    v = quote(version, safe=".-_~")
    linux = f"{PROGRAM}-{version}-linux-x86_64"
    found = [
        Artifact("linux-tar", "cpack:TGZ", "tar.gz", f"{linux}.tar.gz",
                 "x86_64", "musl", f"{linux}/bin/{PROGRAM}",
                 f"pkg:generic/{PROGRAM}@{v}?arch=x86_64&os=linux",
                 None, None, None),
        Artifact("deb", "cpack:DEB", "deb", f"{PROGRAM}_{version}_amd64.deb",
                 "amd64", "musl", f"usr/bin/{PROGRAM}",
                 f"pkg:deb/{PROGRAM}/{PROGRAM}@{v}?arch=amd64",
                 None, None, None),
    ]
    zips = {}
    for target in WINDOWS_TARGETS:
        top = f"{PROGRAM}-{version}-windows-{target.arch}"
        zips[target.arch] = Artifact(
            "windows-zip", "cpack:ZIP", "zip", f"{top}.zip", target.arch,
            target.preset, f"{top}/{PROGRAM}.exe",
            f"pkg:generic/{PROGRAM}@{v}?arch={target.arch}&os=windows",
            f"{top}/{PROGRAM}.exe", f"{top}.exe.p7s", None)
    found += zips.values()
    carried = zips[CHOCOLATEY_ARCH]
    found.append(Artifact(
        "chocolatey", "chocolatey", "zip", f"{PROGRAM}.{version}.nupkg",
        CHOCOLATEY_ARCH, carried.preset, f"tools/{PROGRAM}.exe",
        f"pkg:nuget/{PROGRAM}@{v}", f"tools/{PROGRAM}.exe",
        carried.signature, carried.file))
    return found


def cpack_generator(artifact):
    """The CPack generator that makes the artifact, or None where a module
    of tools/release/ does."""
    maker, _, generator = artifact.maker.partition(":")
    return generator if maker == "cpack" else None


def cpack_file_settings(artifact):
    """The CPack variables that name the package as the list does: the
    .deb's file name, or an archive's name and top folder, the file name
    without its form."""
    if cpack_generator(artifact) == "DEB":
        return {"CPACK_DEBIAN_FILE_NAME": artifact.file}
    return {"CPACK_PACKAGE_FILE_NAME":
            artifact.file.removesuffix("." + artifact.form)}


def windows_zips(found):
    """Of the artifacts found, the Windows zips: those that CPack makes with
    an exe that the release signs."""
    return [a for a in found if a.signed and a.exe_from is None]


def windows_target(preset):
    """The Windows target that preset builds, or None."""
    return next((t for t in WINDOWS_TARGETS if t.preset == preset), None)


def missing_tools(preset):
    """Why this machine cannot build preset, or "" where nothing stands in
    the way that a build would not name itself."""
    target = windows_target(preset)
    if target is None:
        return ""
    if target.compiler is None:
        return subprocess.run(
            [str(ROOT / "tools" / "testing" / "arm64-tools-missing")],
            stdout=subprocess.PIPE, text=True, check=True).stdout.strip()
    if shutil.which(target.compiler + "-posix") or \
            shutil.which(target.compiler):
        return ""
    return f"{target.compiler} is not installed (Debian package " \
           f"g++-mingw-w64-{target.arch.replace('_', '-')})"


def presets(found):
    """The presets whose builds the artifacts found need, in their order."""
    return list(dict.fromkeys(a.preset for a in found))


# The forms: how each is read, and how it is made the same on every machine
# after its maker. CPack leaves marks of the build where it writes an
# archive itself: the zips' members come in the order they were installed,
# with the builder's user and group in extra fields, the .deb's ar members
# take their modes from the umask, and a tar's members come in the order
# the staged folder is read and belong to whoever built it.
# strip-nondeterminism sorts the zips' members and sets their times and
# owners, and those of the .deb's ar members, to SOURCE_DATE_EPOCH and 0;
# GNU tar writes a tar's members over again in name order, owned by 0/0,
# which no tool of CPack's or Debian's does for a tar, and the compressor
# here writes no name or time of its own.
TAR_COMPRESSORS = {"tar.gz": ["gzip", "-9n"]}
FORMS = ("deb", "zip", *TAR_COMPRESSORS)


def members(path, artifact):
    """The files in the package at path, of the artifact's form, by their
    path inside it (no leading ./): (bytes, mode) of each."""
    found = {}
    if artifact.form == "zip":
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                if not info.is_dir():
                    found[info.filename] = (archive.read(info),
                                            info.external_attr >> 16 & 0o7777)
        return found
    if artifact.form == "deb":
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(path)],
                              stdout=subprocess.PIPE, check=True).stdout
        archive = tarfile.open(fileobj=io.BytesIO(data))
    elif artifact.form in TAR_COMPRESSORS:
        archive = tarfile.open(path)
    else:
        raise ValueError(f"{artifact.file}: no reader of form {artifact.form}")
    with archive:
        for member in archive.getmembers():
            if member.isfile():
                found[member.name.removeprefix("./")] = (
                    archive.extractfile(member).read(), member.mode & 0o7777)
    return found


def normalize(path, artifact, epoch):
    """Makes the package at path, of the artifact's form, the same bytes on
    every machine, its times epoch; ValueError where no normalizer of its
    form is known. Run under the umask and locale of tools/release/packages.
    """
    path = Path(path)
    if artifact.form in TAR_COMPRESSORS:
        top = artifact.file.removesuffix("." + artifact.form)
        with tempfile.TemporaryDirectory() as unpacked:
            subprocess.run(["tar", "-xf", str(path), "-C", unpacked],
                           check=True)
            written = path.with_name(path.name + ".new")
            with open(written, "wb") as out:
                tar = subprocess.Popen(
                    ["tar", "-C", unpacked, "--sort=name", "--format=gnu",
                     "--owner=0", "--group=0", "--numeric-owner",
                     f"--mtime=@{epoch}", "-cf", "-", top],
                    stdout=subprocess.PIPE)
                compressed = subprocess.run(TAR_COMPRESSORS[artifact.form],
                                            stdin=tar.stdout, stdout=out)
                tar.stdout.close()
                if tar.wait() != 0 or compressed.returncode != 0:
                    raise ValueError(f"{path.name}: could not be written "
                                     f"again in name order")
            written.replace(path)
    elif artifact.form in ("deb", "zip"):
        subprocess.run(["strip-nondeterminism", "--timestamp", str(epoch),
                        str(path)], check=True, stdout=subprocess.DEVNULL)
    else:
        raise ValueError(f"{artifact.file}: no normalizer of form "
                         f"{artifact.form}")


def program_bytes(path, artifact):
    """The bytes of the program in the package at path: the file
    artifact.program. ValueError where the package holds none there."""
    if artifact.form == "zip":
        with zipfile.ZipFile(path) as archive:
            try:
                return archive.read(artifact.program)
            except KeyError:
                pass
    else:
        found = members(path, artifact).get(artifact.program)
        if found:
            return found[0]
    raise ValueError(f"{Path(path).name} holds no {artifact.program}")


def sbom_name(artifact):
    """The file name of the package's SBOM."""
    return artifact.file + ".cdx.json"


# A version as the packages' names carry it.
VERSION = r"[0-9][0-9A-Za-z.+~-]*"
_MARK = "\0"


def _template_match(name):
    """(index in the list, version) of the entry whose file name is name,
    of whichever version, or None."""
    for index, template in enumerate(artifacts(_MARK)):
        before, _, after = template.file.partition(_MARK)
        match = re.fullmatch(re.escape(before) + f"({VERSION})" +
                             re.escape(after), name)
        if match:
            return index, match.group(1)
    return None


def artifact_of(name):
    """The artifact whose file name is name, of whichever version, or
    None."""
    found = _template_match(name)
    return artifacts(found[1])[found[0]] if found else None


def version_of(artifact):
    """The version in the artifact's file name."""
    found = _template_match(artifact.file)
    if found is None:
        raise ValueError(f"{artifact.file}: no such package")
    return found[1]


def present(folder):
    """The artifacts whose files are in folder, in the list's order (of
    every version found there)."""
    found = []
    for path in sorted(Path(folder).iterdir()):
        match = _template_match(path.name) if path.is_file() else None
        if match:
            found.append((match, artifacts(match[1])[match[0]]))
    return [a for _, a in sorted(found, key=lambda f: (f[0][0], f[1].file))]


def release_version(folder):
    """The one version of the packages in folder; ValueError where they are
    of none or of several."""
    versions = {version_of(a) for a in present(folder)}
    if len(versions) != 1:
        raise ValueError(f"the release holds packages of {len(versions)} "
                         f"versions")
    return versions.pop()


def release_files(folder):
    """The names of the release's own files in folder: each package there,
    its SBOM and the signature beside it, where each is there, and
    SHA256SUMS."""
    folder = Path(folder)
    names = set()
    for artifact in present(folder):
        names.add(artifact.file)
        for name in (sbom_name(artifact), artifact.signature):
            if name and (folder / name).is_file():
                names.add(name)
    if (folder / "SHA256SUMS").is_file():
        names.add("SHA256SUMS")
    return sorted(names)


def build_of(artifact, builds):
    """Of the build folders of tools/release/packages, the one that made the
    artifact's program: the build of its preset, the folder named after
    it. ValueError where not one is."""
    found = [Path(b) for b in builds if Path(b).name == artifact.preset]
    if len(found) != 1:
        raise ValueError(f"{artifact.file}: not one of the build folders "
                         f"given is the build of {artifact.preset}")
    return found[0]


def as_json(version):
    return [dict(a._asdict(), sbom=sbom_name(a)) for a in artifacts(version)]


def main():
    parser = argparse.ArgumentParser(prog="tools/release/release_artifacts.py",
                                     description=__doc__.split("\n\n")[0])
    shown = parser.add_mutually_exclusive_group(required=True)
    shown.add_argument("--json", action="store_true",
                       help="print the list as a JSON array")
    shown.add_argument("--windows-targets", action="store_true",
                       help="print each Windows target and its preset")
    parser.add_argument("--version", metavar="V",
                        help="the release's version (default: the "
                        "project's)")
    arguments = parser.parse_args()
    if arguments.windows_targets:
        for target in WINDOWS_TARGETS:
            print(target.arch, target.preset)
        return 0
    version = arguments.version or project_version()
    if not re.fullmatch(VERSION, version):
        print(f"tools/release/release_artifacts.py: {version!r} is no version",
              file=sys.stderr)
        return 1
    print(json.dumps(as_json(version), indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""What a release holds: each package, its kind, its file name, the build
(CMake preset) and program it carries, its package URL (purl), and what in
it is signed where the release is signed. Every step of tools/release/packages,
tools/release/verify-release and the release tests take the packages from here; a
new kind of package is one more entry of artifacts().

  release_artifacts.py --json [--version V]
      Prints the list as a JSON array of objects, one per package, for
      version V (default: the project's, from CMakeLists.txt): "kind",
      "file", "sbom" (its SBOM's file name), "arch", "preset", "program",
      "purl", "signed", "signature" and "exe_from" (null where none).

Beside each package goes its SBOM, <file>.cdx.json; beside each Windows zip
whose exe is signed, that exe's signature alone, <signature>; SHA256SUMS
lists them all.
"""
import argparse
import io
import json
import re
import subprocess
import sys
import tarfile
import zipfile
from collections import namedtuple
from pathlib import Path
from urllib.parse import quote

ROOT = Path(__file__).resolve().parents[2]
PROGRAM = "quorvanta"

# The Windows targets: the name of each in a zip's name (ARM64 by Windows's
# own name for it, as %PROCESSOR_ARCHITECTURE% gives it), the preset that
# builds it and the PE header's machine field of its exe.
WindowsTarget = namedtuple("WindowsTarget", "arch preset machine")
WINDOWS_TARGETS = (WindowsTarget("i686", "mingw-i686", 0x014C),
                   WindowsTarget("x86_64", "mingw-x86_64", 0x8664),
                   WindowsTarget("arm64", "mingw-aarch64", 0xAA64))

# The Chocolatey package carries the x86_64 exe alone, as tools/quorvanta.exe,
# which Chocolatey puts on the PATH with no install script. Choosing the exe
# for the machine would take a PowerShell install script, which nothing here
# can run or test; the x86_64 exe runs on x64 Windows and, emulated, on
# Windows 11 on ARM. 32-bit Windows takes the i686 zip.
CHOCOLATEY_ARCH = "x86_64"

# kind: linux-tar, deb, windows-zip or chocolatey. form: the archive it is,
# tar (gzip-compressed), deb or zip. file: the package's file name. arch:
# the target it is for. preset: the CMake preset whose build made the
# program in it. program: the program's path inside the package. purl: its
# package URL. signed: the path inside it of the exe that is signed where
# the release is signed, or None. signature: the file beside the release
# that holds that exe's signature alone, or None. exe_from: the package of
# the release whose finished exe it carries (made after that one's exe is
# signed), or None where CPack makes it with its program.
Artifact = namedtuple("Artifact", "kind form file arch preset program purl "
                                  "signed signature exe_from")


def artifacts(version):
    """The packages of the release of version, in the order they are
    built."""
    # A package URL carries the version percent-encoded.
    v = quote(version, safe=".-_~")
    linux = f"{PROGRAM}-{version}-linux-x86_64"
    found = [
        Artifact("linux-tar", "tar", f"{linux}.tar.gz", "x86_64", "musl",
                 f"{linux}/bin/{PROGRAM}",
                 f"pkg:generic/{PROGRAM}@{v}?arch=x86_64&os=linux",
                 None, None, None),
        Artifact("deb", "deb", f"{PROGRAM}_{version}_amd64.deb", "amd64",
                 "musl", f"usr/bin/{PROGRAM}",
                 f"pkg:deb/{PROGRAM}/{PROGRAM}@{v}?arch=amd64",
                 None, None, None),
    ]
    zips = {}
    for target in WINDOWS_TARGETS:
        top = f"{PROGRAM}-{version}-windows-{target.arch}"
        zips[target.arch] = Artifact(
            "windows-zip", "zip", f"{top}.zip", target.arch, target.preset,
            f"{top}/{PROGRAM}.exe",
            f"pkg:generic/{PROGRAM}@{v}?arch={target.arch}&os=windows",
            f"{top}/{PROGRAM}.exe", f"{top}.exe.p7s", None)
    found += zips.values()
    carried = zips[CHOCOLATEY_ARCH]
    found.append(Artifact(
        "chocolatey", "zip", f"{PROGRAM}.{version}.nupkg", CHOCOLATEY_ARCH,
        carried.preset, f"tools/{PROGRAM}.exe",
        f"pkg:nuget/{PROGRAM}@{v}", f"tools/{PROGRAM}.exe",
        carried.signature, carried.file))
    return found


def windows_zips(found):
    """Of the artifacts found, the Windows zips: those that CPack makes with
    an exe that the release signs."""
    return [a for a in found if a.signed and a.exe_from is None]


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
    elif artifact.form == "tar":
        archive = tarfile.open(path)
    else:
        raise ValueError(f"{artifact.file}: no reader of form {artifact.form}")
    with archive:
        for member in archive.getmembers():
            if member.isfile():
                found[member.name.removeprefix("./")] = (
                    archive.extractfile(member).read(), member.mode & 0o7777)
    return found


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


def artifact_of(name):
    """The artifact whose file name is name, of whichever version, or
    None."""
    for index, template in enumerate(artifacts(_MARK)):
        before, _, after = template.file.partition(_MARK)
        match = re.fullmatch(re.escape(before) + f"({VERSION})" +
                             re.escape(after), name)
        if match:
            return artifacts(match.group(1))[index]
    return None


def version_of(artifact):
    """The version in the artifact's file name."""
    for candidate in artifacts(_MARK):
        if candidate.kind == artifact.kind and \
                candidate.arch == artifact.arch:
            before, _, after = candidate.file.partition(_MARK)
            return artifact.file[len(before):len(artifact.file) - len(after)]
    raise ValueError(f"{artifact.file}: no such package")


def present(folder):
    """The artifacts whose files are in folder, in the list's order (of
    every version found there)."""
    folder = Path(folder)
    found = [artifact_of(p.name) for p in sorted(folder.iterdir())
             if p.is_file()]
    order = {(a.kind, a.arch): i for i, a in enumerate(artifacts(_MARK))}
    return sorted(filter(None, found),
                  key=lambda a: (order[a.kind, a.arch], a.file))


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
    """Of the build folders of tools/release/packages builds, the one that made the
    artifact, or the package whose exe it carries: the one whose packages/
    CPack wrote that package into. ValueError where not one did."""
    made = artifact.exe_from or artifact.file
    found = [Path(b) for b in builds if (Path(b) / "packages" / made)
             .is_file()]
    if len(found) != 1:
        raise ValueError(f"{artifact.file}: not made by one of the build "
                         f"folders given")
    return found[0]


def project_version(root=ROOT):
    """The project's version, from project() in CMakeLists.txt."""
    text = (Path(root) / "CMakeLists.txt").read_text()
    match = re.search(r"^project\(\w+ VERSION (\S+)", text, re.M)
    if not match:
        raise ValueError("CMakeLists.txt: no project(... VERSION ...)")
    return match.group(1)


def as_json(version):
    return [dict(a._asdict(), sbom=sbom_name(a)) for a in artifacts(version)]


def main():
    parser = argparse.ArgumentParser(prog="tools/release/release_artifacts.py",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--json", action="store_true", required=True,
                        help="print the list as a JSON array")
    parser.add_argument("--version", metavar="V",
                        help="the release's version (default: the "
                        "project's)")
    arguments = parser.parse_args()
    version = arguments.version or project_version()
    if not re.fullmatch(VERSION, version):
        print(f"tools/release/release_artifacts.py: {version!r} is no version",
              file=sys.stderr)
        return 1
    print(json.dumps(as_json(version), indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())

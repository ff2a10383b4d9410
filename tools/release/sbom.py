"""The release's SBOMs: beside each package, <package name>.cdx.json, a
CycloneDX 1.6 document that names the package, the program in it, what the
linker put into the program and where that came from, and the tools that
made it.

  run_step.py sboms FOLDER BUILD...

FOLDER holds the packages as they will be published, the Windows exes final
(signed, where the release is); each BUILD is a build folder of
tools/release/packages, whose packages/ CPack wrote one or more of them into.

What the program holds comes from the linker's map in the build folder
(quorvanta.map; see cmake/packaging.cmake). Each object file and archive member
that the map names from outside the build folder is a component, under the
Debian package that installed it (dpkg -S), with that package's version and the
licence its copyright file states; its package URL names the distribution
(/etc/os-release) and the source package, by which Debian files advisories. The
DLLs the exe imports (tools/release/pe_file.py) are components of the operating
system. The tools are those the build folder's build-tools.txt names, and
osslsigncode where the exe's signature lies beside its zip, each with its
Debian package's version.

The same packages and builds give the same bytes: the time is
SOURCE_DATE_EPOCH, the serial number is derived from the rest of the
document, and no path in a build folder is written.
"""
import datetime
import functools
import hashlib
import json
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import uuid
import zipfile
from pathlib import Path
from urllib.parse import quote

import release_artifacts
from pe_file import PeError, PeFile
from step_helpers import ReleaseError, output_of

ROOT = Path(__file__).resolve().parents[2]
OS_RELEASE = Path("/etc/os-release")
SPEC_VERSION = "1.6"

# What each tool of build-tools.txt does to the program.
TOOL_ROLES = {
    "compiler": "compiles the C++ sources",
    "resource-compiler": "compiles the exe's version and manifest resources",
    "linker": "links the program",
    "strip": "strips the program as CPack installs it",
    "cmake": "configures and drives the build; makes the packages (CPack)",
}
SIGNER_ROLE = "writes the exe's Authenticode signature"

# Debian's short names for the licences that the machine-readable copyright
# files of the toolchain's libraries give (musl's, MinGW-w64's, LLVM's), as
# SPDX identifiers or expressions; a name not here is written as a licence
# name.
DEBIAN_LICENCES = {
    "MIT": "MIT",
    "Expat": "MIT",
    "ZPL-2.1": "ZPL-2.1",
    "APACHE-2-LLVM-EXCEPTIONS": "Apache-2.0 WITH LLVM-exception",
}
# GCC's copyright file is prose; this sentence of it puts libgcc, the
# start-up files made from crtstuff.c and libstdc++ under the licence below.
GCC_RUNTIME_SENTENCE = ("The following runtime libraries are licensed under "
                        "the terms of the GNU General Public License (v3 or "
                        "later) with version 3.1 of the GCC Runtime Library "
                        "Exception")
GCC_RUNTIME_LICENCE = "GPL-3.0-or-later WITH GCC-exception-3.1"


class SbomError(ReleaseError):
    """A fault that keeps an SBOM from being written exactly."""

    def __str__(self):
        return f"SBOM: {super().__str__()}"


def run(args):
    """A command's standard output; SbomError where it fails."""
    return output_of(args, SbomError)


def project_licence():
    """The project's licence as an SPDX identifier, from LICENSE."""
    first = (ROOT / "LICENSE").read_text().split("\n", 1)[0].strip()
    if first != "MIT License":
        raise SbomError(f"LICENSE begins {first!r}, not 'MIT License': give "
                        f"tools/release/sbom.py the licence's SPDX identifier")
    return "MIT"


def hashes(data):
    return [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()},
            {"alg": "SHA-512", "content": hashlib.sha512(data).hexdigest()}]


def licences(expression):
    """The licenses field for an SPDX identifier or expression."""
    if " " in expression:
        return [{"expression": expression}]
    return [{"license": {"id": expression}}]


def cmake_settings(path):
    """The set(NAME "value") lines of a file CMake wrote, as a dict."""
    return dict(re.findall(r'^set\((\w+) "((?:[^"\\]|\\.)*)"\)$',
                           path.read_text(), re.M))


def build_tools(build):
    """build-tools.txt of a build folder: role to path."""
    listed = build / "build-tools.txt"
    if not listed.is_file():
        raise SbomError(f"{build.name}: no build-tools.txt; configure it "
                        f"again")
    return dict(line.split(" ", 1) for line in
                listed.read_text().splitlines() if " " in line)


@functools.lru_cache(maxsize=None)
def debian_package(path):
    """The Debian package that installed the file at path, or None."""
    for candidate in dict.fromkeys([os.path.normpath(path),
                                    os.path.realpath(path)]):
        done = subprocess.run(["dpkg", "-S", candidate],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
        for line in done.stdout.splitlines():
            owners, _, owned = line.partition(": ")
            if owned == candidate and "diversion" not in owners:
                return owners.split(", ")[0]
    return None


@functools.lru_cache(maxsize=None)
def package_facts(package):
    """name, version, architecture, and source package and its version, of
    an installed Debian package."""
    fields = run(["dpkg-query", "-W", "-f",
                  "${Package}\t${Version}\t${Architecture}\t"
                  "${source:Package}\t${source:Version}", package]).split("\t")
    return dict(zip(("name", "version", "arch", "source", "source_version"),
                    fields))


@functools.lru_cache(maxsize=None)
def distribution():
    """The machine's distribution and its release, as a package URL's
    distro qualifier gives them (debian-12), from /etc/os-release."""
    fields = {}
    for line in OS_RELEASE.read_text().splitlines():
        name, separator, value = line.partition("=")
        if separator:
            fields[name.strip()] = value.strip().strip("\"'")
    # Debian's testing and unstable have no VERSION_ID, only a codename.
    release = fields.get("VERSION_ID") or fields.get("VERSION_CODENAME")
    if not fields.get("ID") or not release:
        raise SbomError(f"{OS_RELEASE} names no distribution and release "
                        f"(ID, VERSION_ID)")
    return f"{fields['ID']}-{release}"


def purl_text(value):
    """A version or qualifier value as a package URL writes it."""
    return quote(value, safe=".-_~")


def deb_purl(facts):
    """A Debian package's URL, as scanners look up its advisories: by the
    distribution, and by the source package (with its version where it is
    not the binary package's), under which Debian files them."""
    upstream = facts["source"]
    if facts["source_version"] != facts["version"]:
        upstream += "@" + facts["source_version"]
    return (f"pkg:deb/debian/{facts['name']}@{purl_text(facts['version'])}"
            f"?arch={facts['arch']}&distro={purl_text(distribution())}"
            f"&upstream={purl_text(upstream)}")


@functools.lru_cache(maxsize=None)
def debian_licence(package):
    """The licence of what a Debian package installs, as its copyright file
    states it: an SPDX expression, or a licence name where the file gives
    none that maps to one."""
    path = Path("/usr/share/doc") / package.split(":")[0] / "copyright"
    if not path.is_file():
        return None, f"unknown: Debian package {package} has no copyright file"
    text = path.read_text(errors="replace")
    if text.startswith("Format:"):
        for stanza in re.split(r"\n[ \t]*\n", text):
            files = re.search(r"^Files:\s*(.*)$", stanza, re.M)
            licence = re.search(r"^License:\s*(.*)$", stanza, re.M)
            if files and licence and files.group(1).split() == ["*"]:
                name = licence.group(1).strip()
                return DEBIAN_LICENCES.get(name), name
    elif GCC_RUNTIME_SENTENCE in " ".join(text.split()):
        return GCC_RUNTIME_LICENCE, None
    return None, f"see Debian package {package}'s copyright file"


def is_archive(path):
    with open(path, "rb") as file:
        return file.read(8) in (b"!<arch>\n", b"!<thin>\n")


def gnu_map_inputs(text, build):
    """What a GNU ld map names as linked: (path, member) for each archive
    member taken and (path, None) for each object file loaded whole.
    Relative paths are the build folder's."""
    inputs = set()
    members = text.partition(
        "Archive member included to satisfy reference by file (symbol)\n")[2]
    members = re.split(r"^(?:Allocating common symbols|Discarded input "
                       r"sections|Memory Configuration)$", members,
                       flags=re.M)[0]
    for match in re.finditer(r"^([^\s(][^(]*)\(([^)]*)\)", members, re.M):
        inputs.add((build / match.group(1), match.group(2)))
    for match in re.finditer(r"^LOAD (.+)$", text, re.M):
        path = build / match.group(1)
        # "LOAD linker stubs" and the like are the linker's own.
        if path.is_file() and not is_archive(path):
            inputs.add((path, None))
    return inputs


def ms_map_inputs(text, build, tools):
    """What a map in the form of Microsoft's linker (lld's -map) names as
    linked: (path, member) for each archive member that defines a symbol,
    (path, None) for each object file. It names a library by its file name
    without the extension: one in the build folder is the build's own, any
    other is where the compiler finds it."""
    inputs = set()
    # The symbols, public and static, follow the table of sections.
    symbols = text.partition("Publics by Value")[2]
    for source in set(re.findall(r"^ [0-9a-f]{4}:[0-9a-f]{8} .* (\S+)$",
                                 symbols, re.M)):
        if source.startswith("<"):
            continue
        library, _, member = source.rpartition(":")
        name = library or member
        own = [p for p in sorted(build.rglob(name + "*"))
               if p.is_file() and p.name in (name, name + ".a",
                                             name + ".lib")]
        if own:
            path = own[0]
        else:
            target = [f"--target={tools['target']}"] if "target" in tools \
                else []
            found = run([tools["compiler"], *target,
                         f"-print-file-name={name}" +
                         (".a" if library else "")]).strip()
            if not os.path.isabs(found):
                raise SbomError(f"{build.name}: the map names {source}, "
                                f"which is neither in the build folder nor "
                                f"where the compiler looks")
            path = Path(found)
        inputs.add((path, member if library else None))
    return inputs


def linked_from_outside(build, tools):
    """The object files and archive members outside the build folder that
    the program's map names, as (normalized path, member) pairs."""
    map_file = build / "quorvanta.map"
    if not map_file.is_file():
        raise SbomError(f"{build.name}: no linker map quorvanta.map; "
                        f"configure the build again")
    text = map_file.read_text(errors="replace")
    if "Publics by Value" in text:
        inputs = ms_map_inputs(text, build, tools)
    else:
        inputs = gnu_map_inputs(text, build)
    outside = set()
    for path, member in inputs:
        path = Path(os.path.normpath(path))
        if not path.is_relative_to(build):
            outside.add((str(path), member))
    return sorted(outside, key=lambda i: (i[0], i[1] or ""))


def program_in(package, artifact):
    """The program's path inside the package and its bytes: the one program
    file of the program's name in it (an .exe, or an executable in a tar or
    a .deb), which must be where the list of the release's packages puts
    it."""
    wanted = artifact.program.rsplit("/", 1)[-1]
    try:
        found = {name: data for name, (data, mode) in
                 release_artifacts.members(package, artifact).items()
                 if name.rsplit("/", 1)[-1] == wanted and
                 (artifact.form == "zip" or mode & 0o111)}
    except (OSError, ValueError, tarfile.TarError, zipfile.BadZipFile,
            subprocess.CalledProcessError) as error:
        raise SbomError(f"cannot be read: {error}")
    if list(found) != [artifact.program]:
        raise SbomError(f"holds {len(found)} files named {wanted} "
                        f"({', '.join(sorted(found)) or 'none'}), not "
                        f"{artifact.program} alone")
    return artifact.program, found[artifact.program]


def imported_libraries(program, objdump):
    """The DLLs an exe imports; for an ELF program, none, or SbomError
    where it loads shared libraries (objdump -p names them)."""
    if program[:2] == b"MZ":
        try:
            return sorted({dll.lower() for dll in PeFile(program).imports()})
        except PeError as error:
            raise SbomError(f"the exe's import table: {error}")
    with tempfile.NamedTemporaryFile() as file:
        file.write(program)
        file.flush()
        said = run([objdump, "-p", file.name])
    if re.search(r"^\s*NEEDED\s", said, re.M):
        raise SbomError("the program loads shared libraries: the SBOM "
                        "describes static programs only")
    return []


def tool_component(role, path, description):
    """A tool as it ran: the real file's name, with its Debian package's
    version."""
    real = Path(os.path.realpath(path))
    package = debian_package(str(real))
    if package is None:
        raise SbomError(f"{real} ({role}) is in no Debian package: the SBOM "
                        f"cannot give its version")
    facts = package_facts(package)
    return {"type": "application", "bom-ref": f"tool:{role}",
            "name": real.name, "version": facts["version"],
            "description": f"{description} (Debian package "
                           f"{facts['name']})",
            "purl": deb_purl(facts)}


def debian_components(linked):
    """The linked files by the Debian package that installed each: one
    library component per package, holding one file component per object
    file or archive member."""
    by_package = {}
    for path, member in linked:
        package = debian_package(path)
        if package is None:
            raise SbomError(f"{path} is linked into the program but no Debian "
                            f"package installed it: the SBOM cannot say where "
                            f"it comes from")
        by_package.setdefault(package, []).append((path, member))
    components = []
    for package in sorted(by_package):
        facts = package_facts(package)
        ref = f"deb:{facts['name']}"
        expression, name = debian_licence(package)
        files = [{"type": "file",
                  "bom-ref": f"{ref}:{path}" + (f"({member})" if member
                                                  else ""),
                  "name": path + (f"({member})" if member else "")}
                 for path, member in by_package[package]]
        components.append({
            "type": "library", "bom-ref": ref, "name": facts["name"],
            "version": facts["version"],
            "description": f"Debian package (source {facts['source']}); "
                           f"the object files below are linked into the "
                           f"program",
            "licenses": licences(expression) if expression else
            [{"license": {"name": name}}],
            "purl": deb_purl(facts), "components": files})
    return components


def package_component(package, artifact, settings):
    """metadata.component: the package file itself."""
    data = package.read_bytes()
    name, version = settings["CPACK_PACKAGE_NAME"], \
        settings["CPACK_PACKAGE_VERSION"]
    if version != release_artifacts.version_of(artifact):
        raise SbomError(f"made by a build of version {version}")
    purl = artifact.purl
    return {"type": "application", "bom-ref": f"package:{package.name}",
            "supplier": {"name": settings["CPACK_PACKAGE_VENDOR"]},
            "name": name, "version": version,
            "description": settings["CPACK_PACKAGE_DESCRIPTION_SUMMARY"],
            "hashes": hashes(data), "licenses": licences(project_licence()),
            "purl": purl}


def sbom(package, artifact, build, epoch):
    """The SBOM of the package, the artifact of the release list, whose
    program the build folder made, as a dict."""
    settings = cmake_settings(build / "CPackConfig.cmake")
    tools = build_tools(build)
    top = package_component(package, artifact, settings)
    path, program = program_in(package, artifact)
    program_ref = f"file:{path}"
    components = [{"type": "file", "bom-ref": program_ref, "name": path,
                   "version": top["version"], "hashes": hashes(program),
                   "licenses": licences(project_licence())}]
    linked = debian_components(linked_from_outside(build, tools))
    components += linked
    program_needs = [f["bom-ref"] for c in linked for f in c["components"]]
    dlls = imported_libraries(program, tools["objdump"])
    if dlls:
        system = {"type": "operating-system", "bom-ref": "os:windows",
                  "name": "Windows",
                  "description": "gives the DLLs the program imports, which "
                                 "are not in the package",
                  "components": [{"type": "library",
                                  "bom-ref": f"os:windows:{dll}", "name": dll}
                                 for dll in dlls]}
        components.append(system)
        program_needs += [c["bom-ref"] for c in system["components"]]
    used = [tool_component(role, tools[role], description)
            for role, description in TOOL_ROLES.items() if tools.get(role)]
    if artifact.signature and \
            package.with_name(artifact.signature).is_file():
        signer = shutil.which("osslsigncode")
        if not signer:
            raise SbomError("osslsigncode is not installed (Debian package "
                            "osslsigncode)")
        used.append(tool_component("signer", signer, SIGNER_ROLE))

    def refs(component):
        yield component["bom-ref"]
        for inner in component.get("components", []):
            yield from refs(inner)
    every = [top["bom-ref"]] + [r for c in components for r in refs(c)]
    needs = {top["bom-ref"]: [program_ref], program_ref: program_needs}
    time = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    document = {
        "bomFormat": "CycloneDX",
        "specVersion": SPEC_VERSION,
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "lifecycles": [{"phase": "build"}],
            "tools": {"components": used},
            "component": top,
        },
        "components": components,
        "dependencies": [{"ref": ref, "dependsOn": needs.get(ref, [])}
                         for ref in every],
        # What the program holds is all listed, and so is every component's
        # dependencies; of Windows, only what the program imports is.
        "compositions": [{"aggregate": "complete",
                          "assemblies": [top["bom-ref"]] +
                          [c["bom-ref"] for c in linked],
                          "dependencies": every}],
    }
    text = json.dumps(document, indent=2)
    serial = uuid.uuid5(uuid.NAMESPACE_URL, "urn:sha256:" +
                        hashlib.sha256(text.encode()).hexdigest())
    return {"bomFormat": "CycloneDX", "specVersion": SPEC_VERSION,
            "serialNumber": f"urn:uuid:{serial}", **document}


def write_sboms(folder, builds, epoch):
    """Writes <package>.cdx.json beside each package in folder; returns
    their names."""
    folder = Path(folder)
    written = []
    for artifact in release_artifacts.present(folder):
        package = folder / artifact.file
        try:
            build = release_artifacts.build_of(artifact, builds)
        except ValueError as error:
            raise SbomError(str(error))
        try:
            document = sbom(package, artifact, build, epoch)
        except SbomError as error:
            raise SbomError(f"{package.name}: {error.args[0]}")
        out = folder / release_artifacts.sbom_name(artifact)
        out.write_text(json.dumps(document, indent=2) + "\n")
        written.append(out.name)
    return written

#!/usr/bin/env python3
"""Checks the release's SBOMs, the <package>.cdx.json beside each package.

Usage: sbom_test.py [unittest arguments]

Each SBOM passes the CycloneDX project's own validator (the npm package
@cyclonedx/cyclonedx-library with ajv, ajv-formats and ajv-formats-draft2019,
looked for where `npm root -g` says; tools/test-all installs them there),
names the package by the checksums in SHA256SUMS and the program in it by its
own, lists exactly the object files and archive members from outside the
build that the linker's map of the program names, each under the Debian
package that installed it, with the licence of that package's copyright
file, and comes out the same from a second build. Every Debian package's
purl names the distribution and the source package that dpkg gives. An lld
map of the test's own names a library from outside the build, as the ARM64
build's does not. A signed release's SBOMs name osslsigncode and the signed
exes.

Reads the unsigned release of tests/release_fixture.py (QUORVANTA_TEST_RELEASE
where tools/testing/package-tests built it), and the linker's maps and tools in
the build folders that made it, which tools/release/packages keeps in the
release folder.
"""
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path
from urllib.parse import unquote

from release_fixture import (ROOT, build_packages, code_signing_certificates,
                             expected_artifacts, export_pkcs12, objdump_for,
                             program_bytes, scratch, source_date_epoch,
                             unsigned_release, unsigned_release_elsewhere)

sys.path.insert(0, str(ROOT / "tools" / "release"))
import release_artifacts  # noqa: E402
import sbom as sbom_step  # noqa: E402
from pe_file import MACHINES, PeFile  # noqa: E402
from sbom import SbomError, imported_libraries  # noqa: E402

RELEASE = None


# Reads a JSON list of SBOM texts on standard input; writes, for each, the
# validator's findings (null where there are none).
VALIDATE = r"""
const CDX = require("@cyclonedx/cyclonedx-library");
let input = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (part) => (input += part));
process.stdin.on("end", async () => {
  const validator = new CDX.Validation.JsonStrictValidator(
    CDX.Spec.Version.v1dot6);
  const findings = [];
  for (const text of JSON.parse(input)) {
    findings.push(await validator.validate(text));
  }
  process.stdout.write(JSON.stringify(findings));
});
"""
VALIDATOR_PACKAGES = ("@cyclonedx/cyclonedx-library", "ajv", "ajv-formats",
                      "ajv-formats-draft2019")


def npm_root():
    return subprocess.run(["npm", "root", "-g"], capture_output=True,
                          text=True, check=True).stdout.strip()


def validator_missing():
    """Why the validator cannot run here, or None."""
    if not shutil.which("node") or not shutil.which("npm"):
        return "no node and npm (tools/test-all installs them)"
    missing = [p for p in VALIDATOR_PACKAGES
               if not (Path(npm_root()) / p).is_dir()]
    if missing:
        return f"not in {npm_root()}: {', '.join(missing)} (npm install -g)"
    return None


def validate(texts):
    """The validator's findings for each SBOM text: None where it passes."""
    done = subprocess.run(
        ["node", "-e", VALIDATE], input=json.dumps(texts),
        capture_output=True, text=True, timeout=300,
        env=dict(os.environ, NODE_PATH=npm_root()))
    if done.returncode != 0:
        raise AssertionError("the validator did not run: " + done.stderr)
    return json.loads(done.stdout)


def setUpModule():
    global RELEASE
    RELEASE = unsigned_release()


def packages(folder):
    """The path of each package that the release must hold."""
    return [Path(folder) / a.file for a in expected_artifacts()]


def artifact(package):
    return release_artifacts.artifact_of(package.name)


def build_of(package):
    """The build folder of tools/release/packages, in the release folder, whose
    program the package carries."""
    return RELEASE / ".build" / artifact(package).preset


def sboms_in(folder):
    return sorted(p.name for p in Path(folder).iterdir()
                  if p.name.endswith(".cdx.json"))


def sbom_of(package):
    return json.loads(Path(f"{package}.cdx.json").read_text())


def all_components(document):
    """Every component of the document, nested ones too, with
    metadata.component first."""
    found = [document["metadata"]["component"]]

    def walk(components):
        for component in components:
            found.append(component)
            walk(component.get("components", []))
    walk(document["components"])
    return found


def packaged_program(package):
    """The bytes of the program file in a package."""
    return program_bytes(package.parent, artifact(package))


def is_exe(program):
    return program[:2] == b"MZ"


# The ELF header's machine field of the Linux program's target.
ELF_MACHINES = {62: "x86_64"}


def program_system(program):
    """(os, arch) of the program as its own header gives them: a PE file's
    machine field by the release's name for the target, an ELF file's."""
    if is_exe(program):
        names = {machine: arch for arch, machine in MACHINES.items()}
        return "windows", names.get(PeFile(program).machine)
    return "linux", ELF_MACHINES.get(struct.unpack_from("<H", program, 18)[0])


def expected_purl(package):
    """The package URL that the package's own fields give: the .deb's
    control fields, a NuGet package's .nuspec, else the name and version of
    the CPack settings of the build that made it and the system that its
    program is for."""
    if package.name.endswith(".deb"):
        fields = dict(zip(("name", "version", "arch"), subprocess.run(
            ["dpkg-deb", "--show", "--showformat",
             "${Package}\t${Version}\t${Architecture}", str(package)],
            check=True, stdout=subprocess.PIPE, text=True).stdout.split("\t")))
        return f"pkg:deb/quorvanta/{fields['name']}@{fields['version']}" \
               f"?arch={fields['arch']}"
    if zipfile.is_zipfile(package):
        with zipfile.ZipFile(package) as archive:
            specs = [n for n in archive.namelist() if n.endswith(".nuspec")]
            if specs:
                text = archive.read(specs[0]).decode()
                fields = {name: re.search(f"<{name}>([^<]*)</{name}>",
                                          text).group(1)
                          for name in ("id", "version")}
                return f"pkg:nuget/{fields['id']}@{fields['version']}"
    settings = (build_of(package) / "CPackConfig.cmake").read_text()

    def setting(name):
        return re.search(rf'^set\({name} "([^"]*)"\)$', settings,
                         re.M).group(1)
    system, arch = program_system(packaged_program(package))
    return f"pkg:generic/{setting('CPACK_PACKAGE_NAME')}@" \
           f"{setting('CPACK_PACKAGE_VERSION')}?arch={arch}&os={system}"


def map_names(build):
    """What the program's linker map names from outside the build folder:
    'path(member)' for an archive member, 'path' for an object file loaded
    whole. lld's map in Microsoft's form gives libraries without folder or
    extension: 'library(member)' there."""
    text = (build / "quorvanta.map").read_text()
    if "Publics by Value" in text:
        names = set()
        for source in re.findall(r"^ [0-9a-f]{4}:[0-9a-f]{8} +\S+ +"
                                 r"[0-9a-f]{16} +(\S+)$", text, re.M):
            library, _, member = source.rpartition(":")
            if library and not list(build.rglob(library + ".a")):
                names.add(f"{library}({member})")
        return names
    # GNU ld: an archive member taken starts a line of its own, and each
    # object file loaded whole has a LOAD line; the build's own are named
    # relative to the build folder.
    names = {f"{os.path.normpath(path)}({member})" for path, member in
             re.findall(r"^(/[^\s(]+)\(([^)\s]+)\)", text, re.M)}
    names |= {os.path.normpath(path) for path in
              re.findall(r"^LOAD (/\S+\.o)$", text, re.M)}
    return {n for n in names if not n.startswith(f"{build}/")}


def imported_dlls(program, arch):
    """The DLLs an exe imports, by objdump."""
    with tempfile.NamedTemporaryFile(suffix=".exe") as exe:
        exe.write(program)
        exe.flush()
        said = subprocess.run([objdump_for(arch), "-p", exe.name],
                              check=True, stdout=subprocess.PIPE,
                              text=True).stdout
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", said)}


def debian_owners(paths):
    """The Debian package that installed each of the files, by path."""
    if not paths:
        return {}
    said = subprocess.run(["dpkg", "-S", *sorted(paths)],
                          stdout=subprocess.PIPE, text=True).stdout
    owners = {}
    for line in said.splitlines():
        package, _, path = line.partition(": ")
        owners[path] = package.split(":")[0]
    return owners


def installed_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                          check=True, stdout=subprocess.PIPE,
                          text=True).stdout


def os_release():
    """The fields of the machine's /etc/os-release."""
    fields = {}
    for line in Path("/etc/os-release").read_text().splitlines():
        if "=" in line:
            name, value = line.split("=", 1)
            fields[name] = value.strip('"')
    return fields


def purl_of_installed(package):
    """What a Debian package's purl must say, from dpkg and os-release:
    name, version, architecture, the distribution, and the source package
    that Debian files its advisories under, "source@version" where the
    source's version is not the package's."""
    name, version, arch, source, source_version = subprocess.run(
        ["dpkg-query", "-W", "-f", "${Package}\t${Version}\t${Architecture}"
         "\t${source:Package}\t${source:Version}", package], check=True,
        stdout=subprocess.PIPE, text=True).stdout.split("\t")
    release = os_release()
    return {"name": name, "version": version,
            "qualifiers": [("arch", arch),
                           ("distro", f"{release['ID']}-"
                                      f"{release['VERSION_ID']}"),
                           ("upstream", source if source_version == version
                            else f"{source}@{source_version}")]}


def purl_parts(purl):
    """The name, version and qualifiers (in the order written) of a
    pkg:deb/debian purl, each decoded; None for another purl."""
    match = re.fullmatch(r"pkg:deb/debian/([^@?]+)@([^?]+)\?(.+)", purl)
    if not match:
        return None
    return {"name": unquote(match.group(1)),
            "version": unquote(match.group(2)),
            "qualifiers": [(key, unquote(value)) for key, value in
                           (q.split("=", 1) for q in
                            match.group(3).split("&"))]}


# The licences that the Debian copyright files of the toolchain's
# libraries state, as SPDX expressions: the License of a machine-readable
# file's "Files: *" stanza, by its short name; and the runtime libraries'
# in GCC's prose file, which names libgcc among them.
COPYRIGHT_LICENCES = {"MIT": "MIT", "Expat": "MIT", "ZPL-2.1": "ZPL-2.1"}
GCC_RUNTIME = ("The following runtime libraries are licensed under the terms "
               "of the GNU General Public License (v3 or later) with version "
               "3.1 of the GCC Runtime Library Exception (included in this "
               "file): - libgcc ")


def licence_in_copyright_file(package):
    """The SPDX expression for the licence that the package's copyright
    file states, or None where it states none this test knows."""
    text = Path("/usr/share/doc", package, "copyright").read_text()
    if text.startswith("Format:"):
        for stanza in re.split(r"\n\s*\n", text):
            if re.search(r"^Files: \*$", stanza, re.M):
                name = re.search(r"^License: (\S+)", stanza, re.M).group(1)
                return COPYRIGHT_LICENCES.get(name)
        return None
    if GCC_RUNTIME in " ".join(text.split()):
        return "GPL-3.0-or-later WITH GCC-exception-3.1"
    return None


def as_map_names(listed, build):
    """The names of linked files as an SBOM lists them ('path(member)'), in
    the form map_names gives for the build's map: for lld's, a library by
    its name alone."""
    if "Publics by Value" in (build / "quorvanta.map").read_text():
        return {re.sub(r"^.*/(\w+)\.a\(", r"\1(", name) for name in listed}
    return set(listed)


class Validation(unittest.TestCase):
    def setUp(self):
        why = validator_missing()
        if why:
            self.skipTest(why)

    def test_every_sbom_passes_the_cyclonedx_validator(self):
        names = [f"{p.name}.cdx.json" for p in packages(RELEASE)]
        self.assertEqual(sorted(names), sboms_in(RELEASE),
                         "not one SBOM per package")
        findings = validate([(RELEASE / n).read_text() for n in names])
        for name, found in zip(names, findings):
            with self.subTest(sbom=name):
                self.assertIsNone(found)

    def test_validator_rejects_a_broken_sbom(self):
        deb = next(p for p in packages(RELEASE) if p.suffix == ".deb")
        text = (RELEASE / f"{deb.name}.cdx.json").read_text()

        def broken(change):
            document = json.loads(text)
            change(document)
            return json.dumps(document)
        cases = {
            "a hash that is no SHA-256": lambda d: d["metadata"]["component"]
            ["hashes"][0].update(content="not-hex"),
            "no SPDX identifier": lambda d: d["metadata"]["component"]
            ["licenses"][0]["license"].update(id="Quorvanta-1.0"),
            "a serial number that is no URN": lambda d: d.update(
                serialNumber="12345"),
            "a field the format does not have": lambda d: d["metadata"]
            .update(packageFile="x"),
            "a component without a name": lambda d: d["components"][0]
            .pop("name"),
        }
        findings = validate([text] + [broken(c) for c in cases.values()])
        self.assertIsNone(findings[0])
        for what, found in zip(cases, findings[1:]):
            with self.subTest(what):
                self.assertIsNotNone(found)


class Contents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sums = dict(reversed(line.split(maxsplit=1)) for line in
                        (RELEASE / "SHA256SUMS").read_text().splitlines())

    def each_package(self):
        """Each package and its SBOM."""
        found = packages(RELEASE)
        self.assertEqual(sorted(f"{p.name}.cdx.json" for p in found),
                         sboms_in(RELEASE))
        return [(package, sbom_of(package)) for package in found]

    def test_package_hashes_are_those_in_sha256sums(self):
        for package, sbom in self.each_package():
            with self.subTest(package=package.name):
                hashes = {h["alg"]: h["content"] for h in
                          sbom["metadata"]["component"]["hashes"]}
                self.assertEqual(self.sums[package.name], hashes["SHA-256"])
                self.assertEqual(hashlib.sha512(package.read_bytes())
                                 .hexdigest(), hashes["SHA-512"])
                self.assertIn(f"{package.name}.cdx.json", self.sums)

    def test_package_and_program_are_named_with_version_and_licence(self):
        for package, sbom in self.each_package():
            with self.subTest(package=package.name):
                top = sbom["metadata"]["component"]
                version = re.search(r"quorvanta[-_.]([0-9.]+)[-_.]",
                                    package.name).group(1)
                purl = expected_purl(package)
                self.assertEqual(("quorvanta", version, purl),
                                 (top["name"], top["version"], top["purl"]))
                program = sbom["components"][0]
                for component in (top, program):
                    self.assertEqual([{"license": {"id": "MIT"}}],
                                     component["licenses"])
                data = packaged_program(package)
                self.assertEqual(
                    {"SHA-256": hashlib.sha256(data).hexdigest(),
                     "SHA-512": hashlib.sha512(data).hexdigest()},
                    {h["alg"]: h["content"] for h in program["hashes"]})

    def test_linked_files_are_what_the_linker_map_names(self):
        for package, sbom in self.each_package():
            with self.subTest(package=package.name):
                build = build_of(package)
                listed = {f["name"] for c in sbom["components"]
                          if c["bom-ref"].startswith("deb:")
                          for f in c["components"]}
                self.assertEqual(map_names(build),
                                 as_map_names(listed, build))

    def test_linux_program_holds_musl_and_windows_exes_import_kernel32(self):
        for package, sbom in self.each_package():
            with self.subTest(package=package.name):
                names = {c["name"] for c in sbom["components"]}
                system = [c for c in sbom["components"]
                          if c["type"] == "operating-system"]
                program = packaged_program(package)
                if is_exe(program):
                    self.assertEqual(1, len(system))
                    dlls = {c["name"] for c in system[0]["components"]}
                    self.assertEqual(
                        imported_dlls(program, artifact(package).arch), dlls)
                    self.assertEqual({"kernel32.dll"}, dlls)
                else:
                    self.assertEqual([], system)
                    self.assertIn("musl-dev", names)

    def test_each_linked_file_comes_from_the_debian_package_named(self):
        for package, sbom in self.each_package():
            with self.subTest(package=package.name):
                debian = [c for c in sbom["components"]
                          if c["bom-ref"].startswith("deb:")]
                owner = debian_owners({f["name"].split("(")[0]
                                       for c in debian
                                       for f in c["components"]})
                for component in debian:
                    self.assertEqual(installed_version(component["name"]),
                                     component["version"])
                    self.assertTrue(component["licenses"])
                    for file in component["components"]:
                        path = file["name"].split("(")[0]
                        self.assertEqual(component["name"], owner.get(path),
                                         path)

    def test_licences_are_those_of_the_debian_copyright_files(self):
        for package, sbom in self.each_package():
            with self.subTest(package=package.name):
                for component in sbom["components"]:
                    if not component["bom-ref"].startswith("deb:"):
                        continue
                    expected = licence_in_copyright_file(component["name"])
                    self.assertIsNotNone(expected, component["name"])
                    self.assertEqual(
                        [{"expression": expected}] if " " in expected else
                        [{"license": {"id": expected}}],
                        component["licenses"], component["name"])
                    if expected.endswith("GCC-exception-3.1"):
                        # The exception covers GCC's runtime libraries
                        # alone: libgcc and the start-up files made from
                        # its crtstuff.c.
                        for file in component["components"]:
                            self.assertRegex(
                                file["name"],
                                r"/(libgcc\w*\.a\(.*\)|crt\w+\.o)$")

    def test_debian_purls_name_the_source_package_and_distribution(self):
        # As scanners look up a Debian package's advisories: by the
        # distribution, and by the source package, under which Debian
        # files them.
        for package, sbom in self.each_package():
            with self.subTest(package=package.name):
                build = build_of(package)
                tools = dict(line.split(" ", 1) for line in
                             (build / "build-tools.txt").read_text()
                             .splitlines())
                # Each linked file's package and each tool's, by dpkg.
                expected = {}
                for component in sbom["components"]:
                    if not component["bom-ref"].startswith("deb:"):
                        continue
                    paths = {f["name"].split("(")[0]
                             for f in component["components"]}
                    owners = set(debian_owners(paths).values())
                    self.assertEqual(1, len(owners), paths)
                    expected[component["bom-ref"]] = owners.pop()
                used = sbom["metadata"]["tools"]["components"]
                for tool in used:
                    role = tool["bom-ref"].removeprefix("tool:")
                    real = os.path.realpath(tools[role])
                    expected[tool["bom-ref"]] = debian_owners({real})[real]
                checked = all_components(sbom) + used
                for component in checked:
                    purl = component.get("purl", "")
                    if component["bom-ref"] in expected:
                        self.assertEqual(
                            purl_of_installed(expected[component["bom-ref"]]),
                            purl_parts(purl), component["bom-ref"])
                        # The purl's own form: "@" in a value is encoded.
                        self.assertNotIn("@", purl.partition("?")[2])
                    else:
                        # No other component is a Debian package.
                        self.assertIsNone(purl_parts(purl), purl)
                self.assertTrue(expected)

    def test_tools_are_those_that_built_the_program(self):
        for package, sbom in self.each_package():
            with self.subTest(package=package.name):
                tools = {t["bom-ref"]: t for t in
                         sbom["metadata"]["tools"]["components"]}
                roles = {"tool:compiler", "tool:linker", "tool:strip",
                         "tool:cmake"}
                if is_exe(packaged_program(package)):
                    roles.add("tool:resource-compiler")
                self.assertEqual(roles, set(tools))
                settings = next(build_of(package).glob(
                    "CMakeFiles/*/CMakeCXXCompiler.cmake")).read_text()
                compiler = re.search(r'^set\(CMAKE_CXX_COMPILER "(.*)"\)$',
                                     settings, re.M).group(1)
                self.assertEqual(Path(os.path.realpath(compiler)).name,
                                 tools["tool:compiler"]["name"])
                for tool in tools.values():
                    package_name = re.match(r"pkg:deb/debian/([^@]+)@",
                                            tool["purl"]).group(1)
                    self.assertEqual(installed_version(package_name),
                                     tool["version"], tool["name"])

    def test_every_component_has_its_dependencies_and_is_complete(self):
        for package, sbom in self.each_package():
            with self.subTest(package=package.name):
                refs = [c["bom-ref"] for c in all_components(sbom)]
                self.assertEqual(len(refs), len(set(refs)))
                needs = {d["ref"]: d["dependsOn"]
                         for d in sbom["dependencies"]}
                self.assertEqual(sorted(refs), sorted(needs))
                program = sbom["components"][0]["bom-ref"]
                self.assertEqual([program], needs[refs[0]])
                # The program needs each linked file and each DLL: the
                # components that the others hold.
                held = {inner["bom-ref"] for c in sbom["components"]
                        for inner in c.get("components", [])}
                self.assertTrue(held)
                self.assertEqual(held, set(needs[program]))
                complete = [c for c in sbom["compositions"]
                            if c["aggregate"] == "complete"]
                self.assertEqual(1, len(complete))
                self.assertEqual(sorted(refs),
                                 sorted(complete[0]["dependencies"]))

    def test_time_is_the_release_time_and_no_build_path_is_named(self):
        epoch = source_date_epoch()
        stamp = subprocess.run(["date", "-u", "-d", f"@{epoch}",
                                "+%Y-%m-%dT%H:%M:%SZ"], check=True,
                               stdout=subprocess.PIPE, text=True).stdout
        serials = set()
        for package, sbom in self.each_package():
            with self.subTest(package=package.name):
                serials.add(sbom["serialNumber"])
                self.assertEqual(stamp.strip(), sbom["metadata"]["timestamp"])
                text = Path(f"{package}.cdx.json").read_text()
                for path in (str(ROOT), str(RELEASE.resolve()), ".build/",
                             tempfile.gettempdir()):
                    self.assertNotIn(path, text)
        self.assertEqual(len(expected_artifacts()), len(serials))


# An lld map in the form of Microsoft's linker, as the ARM64 build's, but
# naming members of a library from outside the build folder, which that
# build's own map does not: the import stubs of MinGW-w64's libkernel32.a
# (which Debian has for x86_64, not for ARM64), beside the build's own
# objects and libraries and the linker's symbols.
LLD_MAP = """\
 quorvanta

 Timestamp is 00000000 (Thu Jan  1 00:00:00 1970)

 Preferred load address is 0000000140000000

 Start         Length     Name                   Class
 0001:00000000 000001c4H .text$main              CODE

  Address         Publics by Value              Rva+Base               Lib:Object

 0000:00000000       __guard_flags              0000000000000500     <absolute>
 0000:00000000       __ImageBase                0000000140000000     <linker-defined>
 0001:00000000       main                       0000000140001000     objects:main.cpp.obj
 0001:000002fc       _Z14asks_for_usageRK12VariableName 00000001400012fc     libquorvanta_core:command_line.cpp.obj
 0001:00000400       GetLastError               0000000140001400     libkernel32:libkernel32s00487.o
 0003:00000010       __imp_GetLastError         0000000140003010     libkernel32:libkernel32s00487.o
 0003:00000000       _head_libkernel32_a        0000000140003000     libkernel32:libkernel32h.o

 Static symbols

 0001:000001c4       _ZN12_GLOBAL__N_18check_ioEi 00000001400011c4     objects:main.cpp.obj
"""
LLD_MAP_TARGET = "x86_64-w64-windows-gnu"


class LldMap(unittest.TestCase):
    """The SBOM step's reading of an lld map, and this test's, on LLD_MAP."""

    def test_a_library_from_outside_the_build_is_listed_by_both(self):
        compiler = shutil.which("clang++")
        library = subprocess.run(
            [compiler or "clang++", f"--target={LLD_MAP_TARGET}",
             "-print-file-name=libkernel32.a"], stdout=subprocess.PIPE,
            text=True).stdout.strip() if compiler else ""
        if not os.path.isabs(library):
            self.skipTest("no clang++ that finds MinGW-w64's libkernel32.a "
                          "for x86_64")
        build = scratch("build-pkg-lld")
        (build / "CMakeFiles" / "quorvanta.dir").mkdir(parents=True)
        for own in ("libquorvanta_core.a",
                    "CMakeFiles/quorvanta.dir/objects.a"):
            (build / own).write_bytes(b"!<arch>\n")
        (build / "quorvanta.map").write_text(LLD_MAP)
        tools = {"compiler": compiler, "target": LLD_MAP_TARGET}
        library = os.path.normpath(library)
        linked = sbom_step.linked_from_outside(build, tools)
        self.assertEqual([(library, "libkernel32h.o"),
                          (library, "libkernel32s00487.o")], linked)
        self.assertEqual({"libkernel32(libkernel32h.o)",
                          "libkernel32(libkernel32s00487.o)"},
                         map_names(build))
        components = sbom_step.debian_components(linked)
        self.assertEqual([debian_owners({library})[library]],
                         [c["name"] for c in components])
        self.assertEqual(map_names(build), as_map_names(
            {f["name"] for f in components[0]["components"]}, build))


class SharedLibraries(unittest.TestCase):
    def test_a_program_that_loads_shared_libraries_is_refused(self):
        deb = next(RELEASE.glob("quorvanta_*.deb"))
        self.assertEqual([], imported_libraries(packaged_program(deb),
                                                "objdump"))
        dynamic = Path(shutil.which("true")).read_bytes()
        with self.assertRaisesRegex(SbomError, "loads shared libraries"):
            imported_libraries(dynamic, "objdump")


class SecondBuild(unittest.TestCase):
    def test_second_build_from_elsewhere_gives_the_same_sboms(self):
        second = unsigned_release_elsewhere()
        self.assertEqual(0, second.status, second.output)
        names = [f"{p.name}.cdx.json" for p in packages(RELEASE)]
        self.assertEqual(sorted(names), sboms_in(second.folder))
        for name in names:
            with self.subTest(sbom=name):
                self.assertEqual((RELEASE / name).read_bytes(),
                                 (second.folder / name).read_bytes())


class SignedRelease(unittest.TestCase):
    """A release signed with a throwaway self-signed certificate."""

    @classmethod
    def setUpClass(cls):
        keys = scratch("keys")
        keys.mkdir()
        (keys / "password").write_text("throwaway\n")
        code_signing_certificates(keys, ("signer",), "Quorvanta SBOM test")
        export_pkcs12(keys, "signer", keys / "password")
        cls.build = build_packages(scratch("signed"), {
            "QUORVANTA_SIGN_PKCS12": str(keys / "signer.p12"),
            "QUORVANTA_SIGN_PASSWORD_FILE": str(keys / "password")})

    def test_signed_sbom_names_osslsigncode_and_the_signed_exe(self):
        self.assertEqual(0, self.build.status, self.build.output)
        version = installed_version("osslsigncode")
        # The x86_64 zip and every package that carries its exe.
        carrying = [p for p in packages(self.build.folder)
                    if artifact(p).signed and artifact(p).arch == "x86_64"]
        self.assertLess(1, len(carrying))
        for package in carrying:
            with self.subTest(package=package.name):
                unsigned = RELEASE / package.name
                sbom = sbom_of(package)
                tools = {t["name"]: t["version"]
                         for t in sbom["metadata"]["tools"]["components"]}
                self.assertEqual(version, tools.get("osslsigncode"))
                signer = next(t for t in sbom["metadata"]["tools"]
                              ["components"] if t["bom-ref"] == "tool:signer")
                self.assertEqual(purl_of_installed("osslsigncode"),
                                 purl_parts(signer["purl"]))
                self.assertNotIn("osslsigncode",
                                 json.dumps(sbom_of(unsigned)))
                signed_exe = packaged_program(package)
                self.assertNotEqual(packaged_program(unsigned), signed_exe)
                self.assertEqual(hashlib.sha256(signed_exe).hexdigest(),
                                 sbom["components"][0]["hashes"][0]
                                 ["content"])
                if not validator_missing():
                    self.assertEqual([None], validate([
                        Path(f"{package}.cdx.json").read_text()]))


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Checks a built Windows executable's form: from its headers the machine,
the PE format, the console subsystem and the binary-hardening rules
(tests/hardening_rules.py), and that each rule fails on a copy with its
field broken; where the image claims Control Flow Guard, from its ARM64 code
that the guard's check comes before each indirect call and that the guard's
table lists the functions whose address is taken (tests/arm64_guard.py),
and that a copy without the checks or with a function left out of the table
fails; from its import table KERNEL32.dll as the only DLL, and from it
exactly the functions that src/kernel32.def lists; from its symbols, where
it has any, no static constructors; stripped, its size; from its own
resource directory the application manifest and the version information.
The PE file is read by tools/release/pe_file.py.

Usage: exe_form_test.py OBJDUMP EXE i686|x86_64|arm64 VERSION
                        [unittest arguments]

OBJDUMP reads the symbols and the ARM64 code: MinGW-w64's objdump for the
x86 targets, LLVM's for ARM64, which the former cannot read. The strip
program is its sibling of the same name's form. VERSION is the project's,
major.minor.patch.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tools" / "release"))
from pe_file import (BASE_RELOCATION_DIRECTORY, IMPORT_DIRECTORY,  # noqa: E402
                     LOAD_CONFIG_DIRECTORY, MACHINES, PeFile)
from arm64_guard import (ARM64_NOP, LISTING_OPTIONS,  # noqa: E402
                         Arm64Code, guard_failures, guard_image,
                         guarded_branches)
from hardening_rules import (  # noqa: E402
    IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, IMAGE_DLLCHARACTERISTICS_GUARD_CF,
    IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA,
    IMAGE_DLLCHARACTERISTICS_NO_SEH, IMAGE_DLLCHARACTERISTICS_NX_COMPAT,
    IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE,
    IMAGE_FILE_LARGE_ADDRESS_AWARE, IMAGE_FILE_RELOCS_STRIPPED,
    IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT, IMAGE_GUARD_CF_INSTRUMENTED,
    IMAGE_SCN_MEM_EXECUTE, IMAGE_SCN_MEM_SHARED, IMAGE_SCN_MEM_WRITE,
    hardening_failures)

OBJDUMP = EXE = TARGET = VERSION = None

# The optional header's format of each target.
PE_FORMATS = {"i686": "PE32", "x86_64": "PE32+", "arm64": "PE32+"}
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3

# The program takes the system's file, console and process calls and nothing
# else: no C run-time library, and no USER32, which would make every run a
# GUI process for Windows to tidy up at its end.
IMPORTED_DLLS = {"kernel32.dll"}
# The functions it calls there, one list for every target: the ARM64 build
# makes its import library from it.
KERNEL32_DEF = ROOT / "src" / "kernel32.def"

# Stripped, manifest and version information included.
MAX_STRIPPED_SIZE = 24 * 1024

RT_VERSION = 16
RT_MANIFEST = 24
# The manifest the loader reads when it creates the process.
CREATEPROCESS_MANIFEST_ID = 1

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
}

FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD


def definition_exports(path):
    """The names that a module-definition file exports."""
    names = []
    in_exports = False
    for line in path.read_text().splitlines():
        line = line.split(";", 1)[0].strip()
        if not line:
            continue
        if line.split()[0] in ("LIBRARY", "NAME"):
            in_exports = False
        elif line == "EXPORTS":
            in_exports = True
        elif in_exports:
            names.append(line.split()[0])
    return names


def align(offset):
    return (offset + 3) & ~3


def version_node(data, at=0):
    """The node at offset at of a version-information resource's data, as
    (key, value, children, end): a text value as a string, a binary one as
    bytes."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, at)
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = align(key_end + 2)
    # A text value's length counts UTF-16 units, a binary one's bytes.
    value_end = value_at + value_length * (2 if is_text else 1)
    value = data[value_at:value_end]
    if is_text:
        value = value.decode("utf-16-le").rstrip("\0")
    children = []
    child = align(value_end)
    while child < at + length:
        node = version_node(data, child)
        children.append(node)
        child = align(node[3])
    return key, value, children, at + length


class ExecutableFormTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.symbols = subprocess.run([OBJDUMP, "-t", EXE], check=True,
                                     capture_output=True, text=True).stdout
        cls.image = Path(EXE).read_bytes()
        cls.pe = PeFile(cls.image)
        cls.resources = cls.pe.resources()
        cls.imports = cls.pe.imports()

    def test_format(self):
        self.assertEqual((MACHINES[TARGET], PE_FORMATS[TARGET]),
                         (self.pe.machine, self.pe.pe_format),
                         "machine %#06x" % self.pe.machine)

    def test_console_subsystem(self):
        self.assertEqual(IMAGE_SUBSYSTEM_WINDOWS_CUI, self.pe.subsystem)

    def test_imports_kernel32_alone(self):
        self.assertEqual(IMPORTED_DLLS,
                         {name.lower() for name in self.imports})

    def test_kernel32_functions_are_those_listed(self):
        listed = definition_exports(KERNEL32_DEF)
        self.assertEqual(len(listed), len(set(listed)), "a name listed twice")
        imported = [function for name, functions in self.imports.items()
                    if name.lower() == "kernel32.dll"
                    for function in functions]
        self.assertEqual(sorted(listed), sorted(imported),
                         "%s and the import table" % KERNEL32_DEF.name)

    def test_hardening(self):
        self.assertEqual([], hardening_failures(self.pe))

    def test_hardening_check_finds_each_broken_field(self):
        pe = self.pe

        def clear(at, size, bits):
            def breaking(image):
                value = int.from_bytes(image[at:at + size], "little")
                image[at:at + size] = (value & ~bits).to_bytes(size, "little")
            return breaking

        def put(at, size, value):
            def breaking(image):
                image[at:at + size] = value.to_bytes(size, "little")
            return breaking

        def set_bits(at, size, bits):
            def breaking(image):
                value = int.from_bytes(image[at:at + size], "little")
                image[at:at + size] = (value | bits).to_bytes(size, "little")
            return breaking

        dll = (pe.dll_characteristics_at, 2)
        imports = pe.section_flags_at(
            pe.section_at(pe.directory(IMPORT_DIRECTORY)[0]))
        code = next(pe.section_flags_at(section) for section in pe.sections
                    if pe.section_flags(section) & IMAGE_SCN_MEM_EXECUTE)
        # (what is broken, how, the rule that must fail)
        cases = [
            ("no ASLR", clear(*dll, IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE),
             "BA2009"),
            ("relocations stripped",
             set_bits(pe.characteristics_at, 2, IMAGE_FILE_RELOCS_STRIPPED),
             "BA2009"),
            ("no relocations",
             put(pe.directory_at(BASE_RELOCATION_DIRECTORY) + 4, 4, 0),
             "BA2009"),
            ("no DEP", clear(*dll, IMAGE_DLLCHARACTERISTICS_NX_COMPAT),
             "BA2016"),
            ("not terminal-server aware",
             clear(*dll, IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE),
             "terminal-server aware"),
            ("imports in an executable section",
             set_bits(imports, 4, IMAGE_SCN_MEM_EXECUTE), "BA2010"),
            ("writable shared section",
             set_bits(imports, 4,
                      IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_SHARED), "BA2019"),
            ("writable code", set_bits(code, 4, IMAGE_SCN_MEM_WRITE),
             "BA2021"),
            ("sections aligned to 512 bytes",
             put(pe.section_alignment_at, 4, 0x200), "BA2021"),
        ]
        if pe.pe_format == "PE32+":
            cases += [
                ("image base below 4 GB",
                 put(pe.image_base_at, pe.image_base_size, 0x400000),
                 "BA2001"),
                ("no high-entropy ASLR",
                 clear(*dll, IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA),
                 "BA2015"),
                ("not large-address aware",
                 clear(pe.characteristics_at, 2,
                       IMAGE_FILE_LARGE_ADDRESS_AWARE), "BA2015"),
            ]
        if TARGET == "i686":
            cases.append(("SEH allowed, no SafeSEH table",
                          clear(*dll, IMAGE_DLLCHARACTERISTICS_NO_SEH),
                          "BA2018"))
        if pe.directory(LOAD_CONFIG_DIRECTORY)[0]:
            cookie = pe.load_config_field_at("SecurityCookie")
            cases += [
                ("security cookie in no section", put(*cookie, 0), "BA2012"),
                ("security cookie not at its default value",
                 put(pe.file_offset(pe.load_config("SecurityCookie") -
                                    pe.image_base),
                     pe.image_base_size, 1), "BA2012"),
            ]
        if (pe.linker_version >= (14, 0) and
                pe.directory(LOAD_CONFIG_DIRECTORY)[0]):
            guard_flags = pe.load_config_field_at("GuardFlags")
            cases += [
                ("no Control Flow Guard flag",
                 clear(*dll, IMAGE_DLLCHARACTERISTICS_GUARD_CF), "BA2008"),
                ("load configuration too short for GuardFlags",
                 put(*pe.load_config_field_at("Size"), guard_flags[0] -
                     pe.load_config_field_at("Size")[0]), "BA2008"),
                ("load configuration ending at GuardFlags",
                 put(*pe.load_config_field_at("Size"),
                     sum(guard_flags) - pe.load_config_field_at("Size")[0]),
                 "load configuration of the size"),
                ("no guard check function",
                 put(*pe.load_config_field_at("GuardCFCheckFunctionPointer"),
                     0), "BA2008"),
                ("no guard function table",
                 put(*pe.load_config_field_at("GuardCFFunctionTable"), 0),
                 "BA2008"),
                ("not instrumented",
                 clear(*guard_flags, IMAGE_GUARD_CF_INSTRUMENTED), "BA2008"),
                ("no function table present",
                 clear(*guard_flags, IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT),
                 "BA2008"),
            ]
        for what, breaking, rule in cases:
            with self.subTest(what):
                broken = bytearray(self.image)
                breaking(broken)
                failures = hardening_failures(PeFile(broken))
                self.assertTrue(any(failure.startswith(rule)
                                    for failure in failures), failures)

    def arm64_code(self, path, pe):
        listing = subprocess.run([OBJDUMP, *LISTING_OPTIONS, path],
                                 check=True, capture_output=True,
                                 text=True).stdout
        return Arm64Code(listing.splitlines(), guard_image(pe))

    def skip_unless_guard_claimed(self):
        if not (self.pe.dll_characteristics &
                IMAGE_DLLCHARACTERISTICS_GUARD_CF):
            self.skipTest("the executable claims no Control Flow Guard")
        self.assertEqual(MACHINES["arm64"], self.pe.machine,
                         "the guard's checks are read in ARM64 code alone")

    def test_control_flow_guard_checks_indirect_calls(self):
        # The header's flag and the load configuration are the linker's
        # claim; the checks are the compiler's, and without them the claim
        # guards nothing.
        self.skip_unless_guard_claimed()
        failures = guard_failures(self.arm64_code(EXE, self.pe))
        if failures:
            self.fail("\n" + "\n".join(failures))

    def test_guard_check_finds_unchecked_calls_and_a_short_table(self):
        self.skip_unless_guard_claimed()
        pe = self.pe
        code = self.arm64_code(EXE, pe)
        checks = [pe.file_offset(code.instructions[at][0] - pe.image_base)
                  for at, kind in guarded_branches(code)
                  if kind == "check"]

        def without_checks(image):
            # What a build without the compiler's checks leaves: each call
            # as it was, and no call of the check before it.
            for at in checks:
                image[at:at + 4] = ARM64_NOP.to_bytes(4, "little")

        def one_taken_function_fewer(image):
            # The table without the first function whose address is taken,
            # the rest moved up over it.
            at, size = pe.load_config_field_at("GuardCFFunctionCount")
            count = pe.load_config("GuardCFFunctionCount")
            image[at:at + size] = (count - 1).to_bytes(size, "little")
            table, stride = pe.guard_function_table_at()
            entries = [image[table + stride * index:
                             table + stride * (index + 1)]
                       for index in range(count)]
            first_taken = min(code.addresses_taken()) - pe.image_base
            del entries[pe.guard_function_table().index(first_taken)]
            image[table:table + stride * (count - 1)] = b"".join(entries)

        # (what is broken, how, what a failure line says)
        cases = [
            ("no check before the indirect calls", without_checks,
             "with no check of its target"),
            ("a function whose address is taken left out of the table",
             one_taken_function_fewer, "function table: lacks"),
        ]
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "broken.exe")
            for what, breaking, failure in cases:
                with self.subTest(what):
                    broken = bytearray(self.image)
                    breaking(broken)
                    with open(path, "wb") as exe:
                        exe.write(broken)
                    failures = guard_failures(
                        self.arm64_code(path, PeFile(broken)))
                    self.assertTrue(any(failure in line for line in failures),
                                    failures)

    def test_no_static_constructors(self):
        # Nothing runs them: the program starts without the C run-time
        # library.
        symbols = {name: int(value, 16) for value, name in re.findall(
            r"^\[ *\d+\]\(sec.*\) 0x([0-9a-f]+) (\S+)$", self.symbols,
            re.M)}
        if not symbols:
            self.skipTest("no symbol table: the executable is stripped")
        # GCC and clang name the function that runs a file's constructors
        # so; clang refuses to compile one besides.
        self.assertEqual([], [name for name in symbols
                              if re.match(r"_GLOBAL__sub_[ID]_", name)])
        # GNU ld puts a start and an end mark around the list; lld writes
        # none where nothing reads the list.
        if "__CTOR_LIST__" in symbols:
            pointer = 8 if PE_FORMATS[TARGET] == "PE32+" else 4
            self.assertEqual(2 * pointer, symbols["__DTOR_LIST__"] -
                             symbols["__CTOR_LIST__"])

    def test_stripped_size(self):
        strip = re.sub(r"objdump$", "strip", OBJDUMP)
        with tempfile.TemporaryDirectory() as directory:
            copy = os.path.join(directory, "stripped.exe")
            subprocess.run([strip, "-o", copy, EXE], check=True)
            self.assertLessEqual(os.path.getsize(copy), MAX_STRIPPED_SIZE)

    def one_resource(self, kind, name):
        found = self.resources.get((kind, name), [])
        self.assertEqual(1, len(found), "resources of type %d, id %d: %s"
                         % (kind, name, sorted(self.resources)))
        return found[0]

    def test_manifest(self):
        manifest = ElementTree.fromstring(
            self.one_resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_ID))
        self.assertEqual(ASM_V1 + "assembly", manifest.tag)
        levels = manifest.findall(
            "./{0}trustInfo/{0}security/{0}requestedPrivileges/"
            "{0}requestedExecutionLevel".format(ASM_V3))
        self.assertEqual([{"level": "asInvoker", "uiAccess": "false"}],
                         [level.attrib for level in levels])
        systems = manifest.findall(
            "./{0}compatibility/{0}application/{0}supportedOS".format(
                COMPATIBILITY))
        self.assertCountEqual(SUPPORTED_OS,
                              [system.get("Id") for system in systems])
        # A code page of the manifest's own would change how the program's
        # byte strings are read.
        self.assertEqual([], [element.tag for element in manifest.iter()
                              if element.tag.endswith("activeCodePage")])

    def test_version_information(self):
        key, fixed, children, _ = version_node(
            self.one_resource(RT_VERSION, 1))
        self.assertEqual("VS_VERSION_INFO", key)
        (signature, _, file_high, file_low, product_high,
         product_low) = struct.unpack_from("<6I", fixed)
        self.assertEqual(FIXED_FILE_INFO_SIGNATURE, signature)
        numbers = tuple(int(part) for part in VERSION.split(".")) + (0,)

        def words(high, low):
            return (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)

        self.assertEqual(numbers, words(file_high, file_low))
        self.assertEqual(numbers, words(product_high, product_low))

        blocks = {node[0]: node for node in children}
        translations = [var[1] for var in blocks["VarFileInfo"][2]
                        if var[0] == "Translation"]
        self.assertEqual([struct.pack("<HH", 0x409, 1200)], translations)
        # Windows shows the strings of the table that Translation names.
        tables = blocks["StringFileInfo"][2]
        self.assertEqual(["040904B0"], [table[0] for table in tables])
        strings = {node[0]: node[1] for node in tables[0][2]}
        self.assertRegex(strings.pop("FileDescription"), r"\A[^\r\n]+\Z")
        self.assertEqual({
            "FileVersion": VERSION,
            "ProductVersion": VERSION,
            "ProductName": "Quorvanta",
            "OriginalFilename": "quorvanta.exe",
            "InternalName": "quorvanta",
            "LegalCopyright": "Copyright (c) 2026 The Quorvanta authors",
        }, strings)


def main():
    global OBJDUMP, EXE, TARGET, VERSION
    OBJDUMP, EXE, TARGET, VERSION = sys.argv[1:5]
    if TARGET not in PE_FORMATS:
        sys.exit("exe_form_test.py: no target %s: one of %s"
                 % (TARGET, ", ".join(PE_FORMATS)))
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])


if __name__ == "__main__":
    main()

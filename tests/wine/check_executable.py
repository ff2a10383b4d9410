#!/usr/bin/env python3
"""Checks a Windows executable's form: from its headers the machine, the PE
format, the console subsystem and the binary-hardening rules that scanners
check third-party programs by (ASLR with its relocations, high-entropy ASLR
above 4 GB on 64-bit, DEP, terminal-server awareness, no SEH on i686, no
section both writable and executable or shared, Control Flow Guard and the
security cookie where the linker's version or a load configuration calls for
them, a load configuration of the size the build writes), and that each rule
fails on a copy with its field broken; from its
import table KERNEL32.dll as the only DLL, and
from it exactly the functions that src/kernel32.def lists; from its symbols,
where it has any, no static constructors; stripped, its size; from its own
resource directory the application manifest and the version information.

Usage: check_executable.py OBJDUMP EXE i686|x86_64|arm64 VERSION
                           [unittest arguments]

OBJDUMP reads the symbols: MinGW-w64's objdump for the x86 targets, LLVM's
for ARM64, which the former cannot read. The strip program is its sibling of
the same name's form. VERSION is the project's, major.minor.patch.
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

OBJDUMP = EXE = MACHINE = PE_FORMAT = VERSION = None

# The PE header's machine field and the optional header's format of each
# target.
TARGETS = {
    "i686": (0x014C, "PE32"),
    "x86_64": (0x8664, "PE32+"),
    "arm64": (0xAA64, "PE32+"),
}
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3

# The program takes the system's file, console and process calls and nothing
# else: no C run-time library, and no USER32, which would make every run a
# GUI process for Windows to tidy up at its end.
IMPORTED_DLLS = {"kernel32.dll"}
# The functions it calls there, one list for every target: the ARM64 build
# makes its import library from it.
KERNEL32_DEF = Path(__file__).resolve().parents[2] / "src" / "kernel32.def"

# Stripped, manifest and version information included.
MAX_STRIPPED_SIZE = 16 * 1024

IMAGE_FILE_RELOCS_STRIPPED = 0x0001
IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020
IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA = 0x0020
IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040
IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100
IMAGE_DLLCHARACTERISTICS_NO_SEH = 0x0400
IMAGE_DLLCHARACTERISTICS_GUARD_CF = 0x4000
IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE = 0x8000
IMAGE_SCN_MEM_SHARED = 0x10000000
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000
IMPORT_DIRECTORY = 1
BASE_RELOCATION_DIRECTORY = 5
LOAD_CONFIG_DIRECTORY = 10

# The load configuration's fields that the hardening rules read, by their
# offsets in IMAGE_LOAD_CONFIG_DIRECTORY32 and 64: (offset, size).
LOAD_CONFIG_FIELDS = {
    "PE32": {"Size": (0x00, 4), "SecurityCookie": (0x3C, 4),
             "SEHandlerTable": (0x40, 4), "SEHandlerCount": (0x44, 4),
             "GuardCFCheckFunctionPointer": (0x48, 4),
             "GuardCFFunctionTable": (0x50, 4), "GuardFlags": (0x58, 4)},
    "PE32+": {"Size": (0x00, 4), "SecurityCookie": (0x58, 8),
              "SEHandlerTable": (0x60, 8), "SEHandlerCount": (0x68, 8),
              "GuardCFCheckFunctionPointer": (0x70, 8),
              "GuardCFFunctionTable": (0x80, 8), "GuardFlags": (0x90, 4)},
}
# The size of the load configuration that the build writes
# (src/load_config_arm64.cpp): IMAGE_LOAD_CONFIG_DIRECTORY64 up to
# GuardMemcpyFunctionPointer. Windows takes the fields beyond a shorter Size
# for absent.
LOAD_CONFIG_SIZE = {"PE32+": 0x140}
IMAGE_GUARD_CF_INSTRUMENTED = 0x100
IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT = 0x400
# The security cookie's value before the loader randomizes it.
DEFAULT_SECURITY_COOKIE = {"PE32": 0xBB40E64E, "PE32+": 0x00002B992DDFA232}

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


def layout(image):
    """The offsets in the PE image of its PE header, its optional header and
    the optional header's data directories."""
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    optional = header + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    # The data directories follow the fields, which PE32+ has wider.
    return header, optional, optional + (112 if magic == 0x20B else 96)


class PeImage:
    """The fields of a PE image's headers that the checks read, and where
    the hardening rules' fields lie in the file, so that a test can also
    break each one."""

    def __init__(self, image):
        self.image = image
        header, optional, directories = layout(image)
        self.machine = struct.unpack_from("<H", image, header + 4)[0]
        self.characteristics_at = header + 22
        magic = struct.unpack_from("<H", image, optional)[0]
        self.pe_format = {0x10B: "PE32", 0x20B: "PE32+"}.get(magic, hex(magic))
        self.subsystem = struct.unpack_from("<H", image, optional + 68)[0]
        self.file_offset = file_offset_function(image)
        wide = self.pe_format == "PE32+"
        self.linker_version = (image[optional + 2], image[optional + 3])
        self.image_base_at = optional + (24 if wide else 28)
        self.image_base_size = 8 if wide else 4
        self.section_alignment_at = optional + 32
        self.dll_characteristics_at = optional + 70
        self.directories_at = directories
        sections, optional_size = struct.unpack_from("<2xH12xH", image,
                                                     header + 4)
        # (name, first address, size, offset of the section header)
        self.sections = []
        for index in range(sections):
            at = optional + optional_size + 40 * index
            name = image[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
            virtual_size, address, raw_size = struct.unpack_from(
                "<III", image, at + 8)
            self.sections.append((name, address, max(virtual_size, raw_size),
                                  at))

    def number(self, at, size):
        return int.from_bytes(self.image[at:at + size], "little")

    @property
    def characteristics(self):
        return self.number(self.characteristics_at, 2)

    @property
    def dll_characteristics(self):
        return self.number(self.dll_characteristics_at, 2)

    @property
    def image_base(self):
        return self.number(self.image_base_at, self.image_base_size)

    @property
    def section_alignment(self):
        return self.number(self.section_alignment_at, 4)

    def directory(self, index):
        """The data directory's (address, size)."""
        return struct.unpack_from("<II", self.image,
                                  self.directories_at + 8 * index)

    def section_flags(self, header_at):
        return self.number(header_at + 36, 4)

    def section_at(self, rva):
        """The section that holds the address, or None."""
        for section in self.sections:
            if section[1] <= rva < section[1] + section[2]:
                return section
        return None

    def load_config_field_at(self, name):
        """Where the load configuration's field lies in the file, and its
        size; None without a load configuration."""
        address, _ = self.directory(LOAD_CONFIG_DIRECTORY)
        if address == 0:
            return None
        offset, size = LOAD_CONFIG_FIELDS[self.pe_format][name]
        return self.file_offset(address) + offset, size

    def load_config(self, name):
        return self.number(*self.load_config_field_at(name))


def hardening_failures(pe):
    """The binary-hardening rules that the image breaks, as lines naming the
    rule (by the number scanners give it) and what was read; none when it
    meets them all. Each rule reads what the scanners read: from the headers
    for every image, and from the load configuration where there is one."""
    failures = []

    def rule(name, met, read):
        if not met:
            failures.append("%s: %s" % (name, read))

    dll = pe.dll_characteristics
    characteristics = pe.characteristics
    wide = pe.pe_format == "PE32+"
    if wide:
        rule("BA2001 image base above 4 GB", pe.image_base > 0xFFFFFFFF,
             "image base %#x" % pe.image_base)
        rule("BA2015 high-entropy ASLR",
             dll & IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA and
             characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE,
             "DllCharacteristics %#06x, Characteristics %#06x"
             % (dll, characteristics))
    # Without its relocations the loader cannot move the image.
    rule("BA2009 ASLR", dll & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE and
         not characteristics & IMAGE_FILE_RELOCS_STRIPPED and
         pe.directory(BASE_RELOCATION_DIRECTORY)[1] > 0,
         "DllCharacteristics %#06x, Characteristics %#06x, relocations %s"
         % (dll, characteristics, pe.directory(BASE_RELOCATION_DIRECTORY)))
    rule("BA2016 DEP", dll & IMAGE_DLLCHARACTERISTICS_NX_COMPAT,
         "DllCharacteristics %#06x" % dll)
    rule("terminal-server aware",
         dll & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE,
         "DllCharacteristics %#06x" % dll)

    imports_section = pe.section_at(pe.directory(IMPORT_DIRECTORY)[0])
    rule("BA2010 imports in no executable section",
         imports_section is None or
         not pe.section_flags(imports_section[3]) & IMAGE_SCN_MEM_EXECUTE,
         "imports in %s" % (imports_section and imports_section[0]))
    for name, _, _, header_at in pe.sections:
        flags = pe.section_flags(header_at)
        rule("BA2019 no writable shared section",
             not (flags & IMAGE_SCN_MEM_WRITE and flags & IMAGE_SCN_MEM_SHARED),
             "%s's flags %#010x" % (name, flags))
        rule("BA2021 no writable executable section",
             not (flags & IMAGE_SCN_MEM_WRITE and flags & IMAGE_SCN_MEM_EXECUTE),
             "%s's flags %#010x" % (name, flags))
    rule("BA2021 pages of their own", pe.section_alignment >= 0x1000,
         "section alignment %#x" % pe.section_alignment)

    has_load_config = pe.directory(LOAD_CONFIG_DIRECTORY)[0] != 0
    if pe.machine == TARGETS["i686"][0]:
        rule("BA2018 SafeSEH",
             dll & IMAGE_DLLCHARACTERISTICS_NO_SEH or
             (has_load_config and pe.load_config("SEHandlerTable") and
              pe.load_config("SEHandlerCount")),
             "DllCharacteristics %#06x, no SafeSEH table" % dll)
    if has_load_config:
        size = pe.load_config("Size")
        directory_size = pe.directory(LOAD_CONFIG_DIRECTORY)[1]
        rule("load configuration of the size the build writes",
             size == directory_size == LOAD_CONFIG_SIZE.get(pe.pe_format),
             "Size %#x, directory %#x, the build's %s" % (
                 size, directory_size,
                 "%#x" % LOAD_CONFIG_SIZE[pe.pe_format]
                 if pe.pe_format in LOAD_CONFIG_SIZE else "none"))
        cookie = pe.load_config("SecurityCookie") - pe.image_base
        section = pe.section_at(cookie)
        value = None
        if section and cookie >= 0:
            value = pe.number(pe.file_offset(cookie), pe.image_base_size)
        rule("BA2012 security cookie at its default value",
             value == DEFAULT_SECURITY_COOKIE[pe.pe_format],
             "cookie at %#x (%s), value %s" % (
                 cookie, section and section[0],
                 None if value is None else hex(value)))
    # Scanners ask for Control Flow Guard of the linkers that can write it,
    # as told by the version each writes into the header.
    if pe.linker_version >= (14, 0):
        guard_flags_end = sum(LOAD_CONFIG_FIELDS[pe.pe_format]["GuardFlags"])
        size = pe.load_config("Size") if has_load_config else 0
        directory_size = pe.directory(LOAD_CONFIG_DIRECTORY)[1]
        wanted_flags = (IMAGE_GUARD_CF_INSTRUMENTED |
                        IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT)
        met = (dll & IMAGE_DLLCHARACTERISTICS_GUARD_CF and
               min(size, directory_size) >= guard_flags_end and
               pe.load_config("GuardCFCheckFunctionPointer") != 0 and
               pe.load_config("GuardCFFunctionTable") != 0 and
               pe.load_config("GuardFlags") & wanted_flags == wanted_flags)
        rule("BA2008 Control Flow Guard", met,
             "linker %d.%d, DllCharacteristics %#06x, load configuration of "
             "%#x bytes (directory %#x)%s" % (
                 *pe.linker_version, dll, size, directory_size,
                 ", check %#x, table %#x, flags %#x" % (
                     pe.load_config("GuardCFCheckFunctionPointer"),
                     pe.load_config("GuardCFFunctionTable"),
                     pe.load_config("GuardFlags"))
                 if size >= guard_flags_end else ""))
    return failures


def file_offset_function(image):
    """A function that maps an address relative to the image's base to its
    offset in the file, by the section headers."""
    header, optional, _ = layout(image)
    sections, optional_size = struct.unpack_from("<2xH12xH", image,
                                                 header + 4)
    spans = []
    for index in range(sections):
        virtual_size, address, raw_size, raw = struct.unpack_from(
            "<8xIIII", image, optional + optional_size + 40 * index)
        spans.append((address, max(virtual_size, raw_size), raw))

    def file_offset(rva):
        for address, size, raw in spans:
            if address <= rva < address + size:
                return rva - address + raw
        raise ValueError("address %#x in no section" % rva)

    return file_offset


def c_string(image, at):
    return image[at:image.index(b"\0", at)].decode("ascii")


def imports(image):
    """The imports of the PE image, as {DLL name: [function name, or
    "#ordinal" for one imported by ordinal]}."""
    _, optional, directories = layout(image)
    wide = struct.unpack_from("<H", image, optional)[0] == 0x20B
    thunk_size, ordinal_flag = (8, 1 << 63) if wide else (4, 1 << 31)
    # The import table is the second data directory.
    table_rva = struct.unpack_from("<I", image, directories + 8)[0]
    if table_rva == 0:
        return {}
    file_offset = file_offset_function(image)
    found = {}
    descriptor = file_offset(table_rva)
    while True:
        lookup, name, address = struct.unpack_from("<I8xII", image,
                                                   descriptor)
        if name == 0:
            break
        functions = found.setdefault(c_string(image, file_offset(name)), [])
        thunk = file_offset(lookup or address)
        while True:
            entry = int.from_bytes(image[thunk:thunk + thunk_size], "little")
            if entry == 0:
                break
            if entry & ordinal_flag:
                functions.append("#%d" % (entry & 0xFFFF))
            else:
                # The hint, then the name.
                functions.append(c_string(image, file_offset(entry) + 2))
            thunk += thunk_size
        descriptor += 20
    return found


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


def resources(image):
    """The resources of the PE image, as {(type, name): [data, one for each
    language]}; a type or name given as a string stays a string."""
    _, _, directories = layout(image)
    # The resource table is the third data directory.
    table_rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
    if table_rva == 0:
        return {}
    file_offset = file_offset_function(image)
    base = file_offset(table_rva)

    def entries(offset):
        named, numbered = struct.unpack_from("<12xHH", image, base + offset)
        for index in range(named + numbered):
            key, target = struct.unpack_from("<II", image,
                                             base + offset + 16 + 8 * index)
            if key & 0x80000000:
                at = base + (key & 0x7FFFFFFF)
                length = struct.unpack_from("<H", image, at)[0]
                key = image[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            # The high bit marks a subdirectory, which the caller expects.
            yield key, target & 0x7FFFFFFF

    found = {}
    for kind, names in entries(0):
        for name, languages in entries(names):
            for _, leaf in entries(languages):
                rva, size = struct.unpack_from("<II", image, base + leaf)
                at = file_offset(rva)
                found.setdefault((kind, name), []).append(image[at:at + size])
    return found


def align(offset):
    return (offset + 3) & ~3


def version_node(data, at=0):
    """The version information node at offset at of data, as (key, value,
    children, end): a text value as a string, a binary one as bytes."""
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


class ExecutableTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.symbols = subprocess.run([OBJDUMP, "-t", EXE], check=True,
                                     capture_output=True, text=True).stdout
        with open(EXE, "rb") as exe:
            image = exe.read()
        cls.image = image
        cls.pe = PeImage(image)
        cls.resources = resources(image)
        cls.imports = imports(image)

    def test_format(self):
        self.assertEqual((MACHINE, PE_FORMAT),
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
        flags_of = {name: header_at + 36
                    for name, _, _, header_at in pe.sections}
        imports = pe.section_at(pe.directory(IMPORT_DIRECTORY)[0])[0]
        code = next(name for name, _, _, header_at in pe.sections
                    if pe.section_flags(header_at) & IMAGE_SCN_MEM_EXECUTE)
        # (what is broken, how, the rule that must fail)
        cases = [
            ("no ASLR", clear(*dll, IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE),
             "BA2009"),
            ("relocations stripped",
             set_bits(pe.characteristics_at, 2, IMAGE_FILE_RELOCS_STRIPPED),
             "BA2009"),
            ("no relocations",
             put(pe.directories_at + 8 * BASE_RELOCATION_DIRECTORY + 4, 4, 0),
             "BA2009"),
            ("no DEP", clear(*dll, IMAGE_DLLCHARACTERISTICS_NX_COMPAT),
             "BA2016"),
            ("not terminal-server aware",
             clear(*dll, IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE),
             "terminal-server aware"),
            ("imports in an executable section",
             set_bits(flags_of[imports], 4, IMAGE_SCN_MEM_EXECUTE), "BA2010"),
            ("writable shared section",
             set_bits(flags_of[imports], 4,
                      IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_SHARED), "BA2019"),
            ("writable code", set_bits(flags_of[code], 4, IMAGE_SCN_MEM_WRITE),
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
        if MACHINE == TARGETS["i686"][0]:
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
                failures = hardening_failures(PeImage(bytes(broken)))
                self.assertTrue(any(failure.startswith(rule)
                                    for failure in failures), failures)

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
            pointer = 8 if PE_FORMAT == "PE32+" else 4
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
    global OBJDUMP, EXE, MACHINE, PE_FORMAT, VERSION
    OBJDUMP, EXE, target, VERSION = sys.argv[1:5]
    MACHINE, PE_FORMAT = TARGETS[target]
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])


if __name__ == "__main__":
    main()

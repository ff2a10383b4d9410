#!/usr/bin/env python3
"""Checks a Windows executable's form: from its headers the machine, the PE
format, the console subsystem and the address-space hardening, with the
relocations it needs; from its import table KERNEL32.dll as the only DLL, and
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
IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA = 0x0020
IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040
IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100
BASE_RELOCATION_DIRECTORY = 5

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


def headers(image):
    """The PE header's fields that the checks need: (machine, the file
    header's characteristics, "PE32" or "PE32+", subsystem, the optional
    header's DLL characteristics, the size of the base relocation
    directory)."""
    header, optional, directories = layout(image)
    machine = struct.unpack_from("<H", image, header + 4)[0]
    characteristics = struct.unpack_from("<H", image, header + 22)[0]
    magic = struct.unpack_from("<H", image, optional)[0]
    pe_format = {0x10B: "PE32", 0x20B: "PE32+"}.get(magic, hex(magic))
    subsystem, dll_characteristics = struct.unpack_from("<HH", image,
                                                        optional + 68)
    relocations = struct.unpack_from(
        "<I", image, directories + 8 * BASE_RELOCATION_DIRECTORY + 4)[0]
    return (machine, characteristics, pe_format, subsystem,
            dll_characteristics, relocations)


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
        cls.resources = resources(image)
        cls.headers_fields = headers(image)
        cls.imports = imports(image)

    def test_format(self):
        machine, _, pe_format = self.headers_fields[:3]
        self.assertEqual((MACHINE, PE_FORMAT), (machine, pe_format),
                         "machine %#06x" % machine)

    def test_console_subsystem(self):
        self.assertEqual(IMAGE_SUBSYSTEM_WINDOWS_CUI, self.headers_fields[3])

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

    def test_address_space_hardening(self):
        (_, characteristics, _, _, dll_characteristics,
         relocations) = self.headers_fields
        wanted = (IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE |
                  IMAGE_DLLCHARACTERISTICS_NX_COMPAT)
        if PE_FORMAT == "PE32+":
            wanted |= IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA
        self.assertEqual(wanted, dll_characteristics & wanted)
        # Without its relocations the loader cannot move the image.
        self.assertFalse(characteristics & IMAGE_FILE_RELOCS_STRIPPED)
        self.assertGreater(relocations, 0)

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

#!/usr/bin/env python3
"""Checks a Windows executable's form: from `objdump -p` the PE format, the
console subsystem and imports from the system's own DLLs only; from its own
resource directory the application manifest and the version information.

Usage: check_executable.py OBJDUMP EXE PE32|PE32+ VERSION [unittest arguments]

VERSION is the project's, major.minor.patch.
"""
import re
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

OBJDUMP = EXE = PE_FORMAT = VERSION = None

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll"}
# The program cannot do without these: the file and process calls, and the
# conversion of the report to the console's code page.
NEEDED_DLLS = {"kernel32.dll", "user32.dll"}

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


def resources(image):
    """The resources of the PE image, as {(type, name): [data, one for each
    language]}; a type or name given as a string stays a string."""
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    sections, optional_size = struct.unpack_from("<2xH12xH", image,
                                                 header + 4)
    optional = header + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    # The data directories follow the fields, which PE32+ has wider.
    directories = optional + (112 if magic == 0x20B else 96)
    # The resource table is the third data directory.
    table_rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
    if table_rva == 0:
        return {}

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
        cls.headers = subprocess.run([OBJDUMP, "-p", EXE], check=True,
                                     capture_output=True, text=True).stdout
        with open(EXE, "rb") as exe:
            cls.resources = resources(exe.read())

    def test_format(self):
        magic = re.search(r"^Magic\s+\w+\s+\((PE32\+?)\)", self.headers, re.M)
        self.assertEqual(PE_FORMAT, magic and magic.group(1))

    def test_console_subsystem(self):
        subsystem = re.search(r"^Subsystem\s+\w+\s+\((.*)\)", self.headers,
                              re.M)
        self.assertEqual("Windows CUI", subsystem and subsystem.group(1))

    def test_imports_only_system_dlls(self):
        dlls = {name.lower() for name in
                re.findall(r"^\s*DLL Name: (\S+)", self.headers, re.M)}
        self.assertLessEqual(dlls, SYSTEM_DLLS)
        self.assertLessEqual(NEEDED_DLLS, dlls)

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
    global OBJDUMP, EXE, PE_FORMAT, VERSION
    OBJDUMP, EXE, PE_FORMAT, VERSION = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])


if __name__ == "__main__":
    main()

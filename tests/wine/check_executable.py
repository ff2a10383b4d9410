#!/usr/bin/env python3
"""Checks a Windows executable's form: from its headers the machine, the PE
format, the console subsystem and the binary-hardening rules that scanners
check third-party programs by (ASLR with its relocations, high-entropy ASLR
above 4 GB on 64-bit, DEP, terminal-server awareness, no SEH on i686, no
section both writable and executable or shared, Control Flow Guard and the
security cookie where the linker's version or a load configuration calls for
them, a load configuration of the size the build writes), and that each rule
fails on a copy with its field broken; where the image claims Control Flow
Guard, from its ARM64 code that the guard's check comes before each indirect
call, and that the guard's table lists the functions whose address is taken,
and that a copy without the checks or with a function left out of the table
fails; from its import table KERNEL32.dll as the only DLL, and
from it exactly the functions that src/kernel32.def lists; from its symbols,
where it has any, no static constructors; stripped, its size; from its own
resource directory the application manifest and the version information.

Usage: check_executable.py OBJDUMP EXE i686|x86_64|arm64 VERSION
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
IMPORT_ADDRESS_TABLE_DIRECTORY = 12

# The load configuration's fields that the hardening rules read, by their
# offsets in IMAGE_LOAD_CONFIG_DIRECTORY32 and 64: (offset, size).
LOAD_CONFIG_FIELDS = {
    "PE32": {"Size": (0x00, 4), "SecurityCookie": (0x3C, 4),
             "SEHandlerTable": (0x40, 4), "SEHandlerCount": (0x44, 4),
             "GuardCFCheckFunctionPointer": (0x48, 4),
             "GuardCFDispatchFunctionPointer": (0x4C, 4),
             "GuardCFFunctionTable": (0x50, 4),
             "GuardCFFunctionCount": (0x54, 4), "GuardFlags": (0x58, 4)},
    "PE32+": {"Size": (0x00, 4), "SecurityCookie": (0x58, 8),
              "SEHandlerTable": (0x60, 8), "SEHandlerCount": (0x68, 8),
              "GuardCFCheckFunctionPointer": (0x70, 8),
              "GuardCFDispatchFunctionPointer": (0x78, 8),
              "GuardCFFunctionTable": (0x80, 8),
              "GuardCFFunctionCount": (0x88, 8), "GuardFlags": (0x90, 4)},
}
# The size of the load configuration that the build writes
# (src/load_config_arm64.cpp): IMAGE_LOAD_CONFIG_DIRECTORY64 up to
# GuardMemcpyFunctionPointer. Windows takes the fields beyond a shorter Size
# for absent.
LOAD_CONFIG_SIZE = {"PE32+": 0x140}
IMAGE_GUARD_CF_INSTRUMENTED = 0x100
IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT = 0x400
# The bytes of its own that each entry of the guard's function table has
# beyond its 4-byte address, in GuardFlags' top four bits.
IMAGE_GUARD_CF_FUNCTION_TABLE_SIZE_SHIFT = 28

ARM64_NOP = 0xD503201F
# The register in which the guard's check takes the target of the call that
# follows it.
GUARD_TARGET_REGISTER = "x15"
# The registers a call may change: the argument, result and scratch
# registers, and the link register.
ARM64_CALL_CHANGED = {"x%d" % number for number in range(19)} | {"x30"}
# Instructions that change no general register. Nor do the stores, all
# named st..., but the exclusive ones, which write their status.
ARM64_NOT_WRITING = {"b", "br", "ret", "cbz", "cbnz", "tbz", "tbnz", "cmp",
                     "cmn", "tst", "ccmp", "ccmn", "fcmp", "fcmpe", "fccmp",
                     "prfm", "nop", "brk", "udf", "hint", "dmb", "dsb", "isb"}
ARM64_EXCLUSIVE_STORES = {"stxr", "stlxr", "stxrb", "stlxrb", "stxrh",
                          "stlxrh", "stxp", "stlxp"}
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
        self.entry_point = struct.unpack_from("<I", image, optional + 16)[0]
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

    def guard_function_table_at(self):
        """Where the guard's function table lies in the file, and the size
        of an entry; None without a table."""
        address = self.load_config("GuardCFFunctionTable")
        if address == 0:
            return None
        return (self.file_offset(address - self.image_base),
                4 + (self.load_config("GuardFlags") >>
                     IMAGE_GUARD_CF_FUNCTION_TABLE_SIZE_SHIFT))

    def guard_function_table(self):
        """The addresses, relative to the image's base, of the functions
        that the guard's table lists."""
        if self.guard_function_table_at() is None:
            return []
        at, stride = self.guard_function_table_at()
        return [self.number(at + stride * index, 4)
                for index in range(self.load_config("GuardCFFunctionCount"))]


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


def arm64_register(operand):
    """The 64-bit general register that an operand names (w8 and x8 name
    x8), or None."""
    match = re.fullmatch(r"[wx]([0-9]|[12][0-9]|30)", operand)
    return match and "x" + match.group(1)


def arm64_operands(text):
    """The operands of an instruction as llvm-objdump shows them, a memory
    operand in brackets as one."""
    operands = []
    depth = 0
    part = ""
    for character in text:
        if character == "," and depth == 0:
            operands.append(part.strip())
            part = ""
            continue
        depth += {"[": 1, "]": -1}.get(character, 0)
        part += character
    if part.strip():
        operands.append(part.strip())
    return operands


class Arm64Code:
    """The instructions of an ARM64 image, from llvm-objdump's listing, and
    what can be known of a register's value from the instructions before it
    in its function: an address that the code computes (("address", N)), or
    the value loaded from one (("loaded", N)). The instructions are read in
    the order in which they lie: the compiler puts a value's computation
    before its uses, a loop's before the loop."""

    INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*$")
    FUNCTION = re.compile(r"^([0-9a-f]+) <(.+)>:$")

    def __init__(self, pe, listing):
        self.pe = pe
        # (address, mnemonic, operands)
        self.instructions = []
        # The index of the first instruction of each instruction's function.
        self.function_start = []
        self.function_names = {}
        start = 0
        for line in listing.splitlines():
            function = self.FUNCTION.match(line)
            if function:
                start = len(self.instructions)
                self.function_names[int(function.group(1), 16)] = \
                    function.group(2)
                continue
            match = self.INSTRUCTION.match(line)
            if not match or match.group(2) == "<unknown>":
                continue
            operands = re.sub(r"\s*(//.*|<[^>]*>)$", "", match.group(3))
            self.instructions.append((int(match.group(1), 16),
                                      match.group(2),
                                      arm64_operands(operands)))
            self.function_start.append(start)

    def name(self, address):
        return self.function_names.get(address, "%#x" % address)

    def written(self, at):
        """The registers that the instruction changes."""
        _, mnemonic, operands = self.instructions[at]
        if mnemonic in ("bl", "blr"):
            return ARM64_CALL_CHANGED
        if mnemonic in ARM64_NOT_WRITING or mnemonic.startswith("b."):
            return set()
        written = set()
        if mnemonic.startswith("st"):
            if mnemonic in ARM64_EXCLUSIVE_STORES:
                written.add(arm64_register(operands[0]))
        elif mnemonic.startswith("ldp") or mnemonic.startswith("ldnp"):
            written.update(map(arm64_register, operands[:2]))
        elif operands:
            written.add(arm64_register(operands[0]))
        # A pre- or post-indexed address writes its base register back.
        for index, operand in enumerate(operands):
            if operand.startswith("[") and (
                    operand.endswith("!") or
                    operands[index + 1:index + 2] and
                    operands[index + 1].startswith("#")):
                written.add(arm64_register(operand.strip("[]!").split(",")[0]))
        written.discard(None)
        return written

    def setter(self, at, register):
        """The index of the last instruction before at, in its function,
        that changes the register, or None."""
        for before in range(at - 1, self.function_start[at] - 1, -1):
            if register in self.written(before):
                return before
        return None

    def value(self, at, register):
        """What the register holds at instruction at, or None when that is
        not known."""
        setter = self.setter(at, register)
        return None if setter is None else self.result(setter)

    def result(self, at):
        """What the instruction at at writes to its first operand, or None
        when that is not known."""
        _, mnemonic, operands = self.instructions[at]
        if mnemonic == "adrp":
            return ("address", int(operands[1], 16))
        if mnemonic == "add" and operands[2].startswith("#"):
            base = self.address(at, arm64_register(operands[1]))
            if base is None:
                return None
            offset = int(operands[2][1:], 0)
            if operands[3:] == ["lsl #12"]:
                offset <<= 12
            return ("address", base + offset)
        if mnemonic == "mov" and arm64_register(operands[1]):
            return self.value(at, arm64_register(operands[1]))
        memory = re.fullmatch(r"\[(\w+)(?:, #(-?\w+))?\]", operands[1]) \
            if mnemonic == "ldr" and len(operands) == 2 else None
        if memory:
            base = self.address(at, arm64_register(memory.group(1)))
            if base is None:
                return None
            return ("loaded", base + int(memory.group(2) or "0", 0))
        return None

    def address(self, at, register):
        """The address the register holds at instruction at: one the code
        computed, or a pointer that it loaded from read-only data that the
        loader leaves alone, as the file holds it. None when not known."""
        value = self.value(at, register)
        if value is None:
            return None
        kind, number = value
        if kind == "address":
            return number
        rva = number - self.pe.image_base
        section = self.pe.section_at(rva)
        if (section is None or self.loader_writes(number) or
                self.pe.section_flags(section[3]) & IMAGE_SCN_MEM_WRITE):
            return None
        return self.pe.number(self.pe.file_offset(rva), 8)

    def loader_writes(self, address):
        """Whether the loader changes the pointer at the address, in
        read-only data all the same: an import's, or one of the guard's."""
        iat_start, iat_size = self.pe.directory(IMPORT_ADDRESS_TABLE_DIRECTORY)
        if 0 <= address - self.pe.image_base - iat_start < iat_size:
            return True
        return (self.pe.directory(LOAD_CONFIG_DIRECTORY)[0] != 0 and
                address in (
                    self.pe.load_config("GuardCFCheckFunctionPointer"),
                    self.pe.load_config("GuardCFDispatchFunctionPointer")))

    def last_call(self, at):
        """The index of the last call before at, in its function, or
        None."""
        for before in range(at - 1, self.function_start[at] - 1, -1):
            if self.instructions[before][1] in ("bl", "blr"):
                return before
        return None

    def addresses_taken(self):
        """The code addresses that the code computes: the functions whose
        address is taken. (A switch's jump goes through adr, which this
        leaves out.)"""
        taken = set()
        for at, (_, mnemonic, _) in enumerate(self.instructions):
            value = self.result(at) if mnemonic == "add" else None
            if value is None:
                continue
            section = self.pe.section_at(value[1] - self.pe.image_base)
            if section and (self.pe.section_flags(section[3]) &
                            IMAGE_SCN_MEM_EXECUTE):
                taken.add(value[1])
        return taken


def guarded_branches(pe, code):
    """Each indirect branch of the image's ARM64 code, as (index of the
    instruction, kind): "import" through the import address table, "check" a
    call of the guard's check through its pointer, "switch" a jump within a
    function by a table, "dispatch" the guard's own dispatch function's
    jump, "checked" one that follows a check of its target, "unchecked" any
    other."""
    check = pe.load_config("GuardCFCheckFunctionPointer")
    dispatch_pointer = pe.load_config("GuardCFDispatchFunctionPointer")
    dispatch = dispatch_pointer and pe.number(
        pe.file_offset(dispatch_pointer - pe.image_base), 8)
    iat_start, iat_size = pe.directory(IMPORT_ADDRESS_TABLE_DIRECTORY)
    branches = []
    for at, (address, mnemonic, operands) in enumerate(code.instructions):
        if mnemonic not in ("br", "blr"):
            continue
        register = arm64_register(operands[0])
        value = code.value(at, register)
        if address == dispatch:
            kind = "dispatch"
        elif value and value[0] == "loaded" and \
                0 <= value[1] - pe.image_base - iat_start < iat_size:
            kind = "import"
        elif value == ("loaded", check):
            kind = "check"
        elif is_switch(code, at, register):
            kind = "switch"
        elif is_checked(code, at, register, check):
            kind = "checked"
        else:
            kind = "unchecked"
        branches.append((at, kind))
    return branches


def is_switch(code, at, register):
    """Whether the branch at at jumps to an address computed from the
    program counter (adr) and an offset: a switch's jump table."""
    setter = code.setter(at, register)
    if setter is None or code.instructions[setter][1] != "add":
        return False
    operands = code.instructions[setter][2]
    origin = code.setter(setter, arm64_register(operands[1]))
    return origin is not None and code.instructions[origin][1] == "adr"


def is_checked(code, at, register, check):
    """Whether the indirect branch at at, through the register, follows a
    check of its target: the last call before it goes through the pointer at
    check, with the guard's target register set from the register, which
    nothing changes up to the branch (the check keeps every register)."""
    call = code.last_call(at)
    if call is None:
        return False
    _, mnemonic, operands = code.instructions[call]
    if mnemonic != "blr" or \
            code.value(call, arm64_register(operands[0])) != ("loaded", check):
        return False
    target_set = code.setter(call, GUARD_TARGET_REGISTER)
    if target_set is None or code.instructions[target_set][1:] != \
            ("mov", [GUARD_TARGET_REGISTER, register]):
        return False
    return not any(register in code.written(between)
                   for between in range(target_set + 1, at)
                   if between != call)


def guard_failures(pe, code):
    """Where the image's Control Flow Guard falls short of what it claims,
    as lines; none when the code calls the guard's check before each
    indirect call that is neither an import nor a switch, and the guard's
    table lists exactly the functions whose address is taken: those the code
    computes the address of, and the entry point, which the loader calls."""
    failures = []
    branches = guarded_branches(pe, code)
    if not any(kind == "check" for _, kind in branches):
        failures.append("no call through the check function pointer %#x"
                        % pe.load_config("GuardCFCheckFunctionPointer"))
    for at, kind in branches:
        if kind == "unchecked":
            address, mnemonic, operands = code.instructions[at]
            failures.append("%#x: %s %s with no check of its target" % (
                address, mnemonic, operands[0]))
    listed = {pe.image_base + rva for rva in pe.guard_function_table()}
    taken = code.addresses_taken() | {pe.image_base + pe.entry_point}
    if taken - listed:
        failures.append("function table: lacks %s, whose address is taken" %
                        ", ".join(sorted(map(code.name, taken - listed))))
    # A table that lists more lets an indirect call go there too.
    if listed - taken:
        failures.append("function table: lists %s, whose address is not "
                        "taken" % ", ".join(sorted(map(code.name,
                                                       listed - taken))))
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

    def arm64_code(self, path, pe):
        listing = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn", path],
                                 check=True, capture_output=True,
                                 text=True).stdout
        return Arm64Code(pe, listing)

    def skip_unless_guard_claimed(self):
        if not (self.pe.dll_characteristics &
                IMAGE_DLLCHARACTERISTICS_GUARD_CF):
            self.skipTest("the executable claims no Control Flow Guard")
        self.assertEqual(TARGETS["arm64"][0], self.pe.machine,
                         "the guard's checks are read in ARM64 code alone")

    def test_control_flow_guard_checks_indirect_calls(self):
        # The header's flag and the load configuration are the linker's
        # claim; the checks are the compiler's, and without them the claim
        # guards nothing.
        self.skip_unless_guard_claimed()
        failures = guard_failures(self.pe, self.arm64_code(EXE, self.pe))
        if failures:
            self.fail("\n" + "\n".join(failures))

    def test_guard_check_finds_unchecked_calls_and_a_short_table(self):
        self.skip_unless_guard_claimed()
        pe = self.pe
        code = self.arm64_code(EXE, pe)
        checks = [pe.file_offset(code.instructions[at][0] - pe.image_base)
                  for at, kind in guarded_branches(pe, code)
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
                    broken_pe = PeImage(bytes(broken))
                    failures = guard_failures(
                        broken_pe, self.arm64_code(path, broken_pe))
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

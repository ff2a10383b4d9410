"""The one reader of Windows executables (PE files) for the release tools and
the tests: the headers, the data directories, the sections, the import and
resource tables, the load configuration with the guard's function table, the
PE checksum and the certificate table that holds an Authenticode signature.

Every field is read from the bytes where the format puts it, and each
reader also tells where a field lies in the file, so that a test can break
exactly that field in a copy.
"""
import struct
from collections import namedtuple

from release_artifacts import WINDOWS_TARGETS

# The PE header's machine field of each target
# (tools/release/release_artifacts.py lists the targets), and the optional
# header's magic of each format.
MACHINES = {target.arch: target.machine for target in WINDOWS_TARGETS}
FORMATS = {0x10B: "PE32", 0x20B: "PE32+"}

IMPORT_DIRECTORY = 1
RESOURCE_DIRECTORY = 2
SECURITY_DIRECTORY = 4
BASE_RELOCATION_DIRECTORY = 5
LOAD_CONFIG_DIRECTORY = 10
IMPORT_ADDRESS_TABLE_DIRECTORY = 12

# An Authenticode signature is the certificate table's WIN_CERTIFICATE of
# revision 2.0 and type PKCS_SIGNED_DATA: its length, revision and type,
# then the PKCS#7 in DER, padded to eight bytes.
WIN_CERT_REVISION_2_0 = 0x0200
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002

# The load configuration's fields that are read, by their offsets in
# IMAGE_LOAD_CONFIG_DIRECTORY32 and 64: (offset, size).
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
# The bytes of its own that each entry of the guard's function table has
# beyond its 4-byte address, in GuardFlags' top four bits.
IMAGE_GUARD_CF_FUNCTION_TABLE_SIZE_SHIFT = 28

# name, first address (relative to the image's base), size in memory,
# offset of the section header, offset and size of the section's bytes.
Section = namedtuple("Section", "name address size header_at raw_at raw_size")


class PeError(ValueError):
    """The bytes are no PE file, or a table in them is not where or what
    its directory says."""


class PeFile:
    """A PE file's bytes and the places of its fields."""

    def __init__(self, data):
        self.data = bytes(data)
        if len(self.data) < 0x40 or self.data[:2] != b"MZ":
            raise PeError("no PE file")
        self.header_at = self.number(0x3C, 4)
        if self.data[self.header_at:self.header_at + 4] != b"PE\0\0":
            raise PeError("no PE file")
        coff = self.header_at + 4
        self.machine = self.number(coff, 2)
        # The file header's TimeDateStamp: 0 as the linker leaves it, or the
        # time that strip writes.
        self.time_stamp = self.number(coff + 4, 4)
        self.characteristics_at = coff + 18
        self.optional_at = coff + 20
        magic = self.number(self.optional_at, 2)
        if magic not in FORMATS:
            raise PeError("optional header of unknown magic %#x" % magic)
        self.pe_format = FORMATS[magic]
        wide = self.pe_format == "PE32+"
        optional = self.optional_at
        self.linker_version = (self.data[optional + 2],
                               self.data[optional + 3])
        self.entry_point = self.number(optional + 16, 4)
        self.image_base_at = optional + (24 if wide else 28)
        self.image_base_size = 8 if wide else 4
        self.section_alignment_at = optional + 32
        # At 64 in both formats: the fields before it are as wide in each.
        self.checksum_at = optional + 64
        self.subsystem = self.number(optional + 68, 2)
        self.dll_characteristics_at = optional + 70
        # The data directories follow the fields, which PE32+ has wider.
        self.directories_at = optional + (112 if wide else 96)
        self.directory_count = self.number(
            self.directories_at - 4, 4)
        count = self.number(coff + 2, 2)
        optional_size = self.number(coff + 16, 2)
        self.sections = []
        for index in range(count):
            at = optional + optional_size + 40 * index
            name = self.data[at:at + 8].rstrip(b"\0").decode("ascii",
                                                             "replace")
            virtual_size, address, raw_size, raw_at = struct.unpack_from(
                "<IIII", self.data, at + 8)
            self.sections.append(Section(name, address,
                                         max(virtual_size, raw_size), at,
                                         raw_at, raw_size))

    def number(self, at, size):
        """The little-endian number of size bytes at file offset at."""
        if at < 0 or at + size > len(self.data):
            raise PeError("a field at %#x lies beyond the file's end" % at)
        return int.from_bytes(self.data[at:at + size], "little")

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

    @property
    def checksum(self):
        """The CheckSum field as written."""
        return self.number(self.checksum_at, 4)

    def directory_at(self, index):
        """The file offset of the data directory's entry."""
        return self.directories_at + 8 * index

    def directory(self, index):
        """The data directory's (address, size); (0, 0) where the header
        has fewer directories."""
        if index >= self.directory_count:
            return 0, 0
        return struct.unpack_from("<II", self.data, self.directory_at(index))

    def section_at(self, rva):
        """The section that holds the address, or None."""
        for section in self.sections:
            if section.address <= rva < section.address + section.size:
                return section
        return None

    @staticmethod
    def section_flags_at(section):
        """The file offset of the section header's Characteristics."""
        return section.header_at + 36

    def section_flags(self, section):
        """The section's Characteristics: IMAGE_SCN_MEM_EXECUTE and the
        rest."""
        return self.number(self.section_flags_at(section), 4)

    def file_offset(self, rva):
        """The file offset of an address relative to the image's base."""
        section = self.section_at(rva)
        if section is None:
            raise PeError("address %#x in no section" % rva)
        return rva - section.address + section.raw_at

    def c_string(self, at):
        end = self.data.find(b"\0", at)
        if end < 0:
            raise PeError("a name at %#x has no end" % at)
        return self.data[at:end].decode("ascii")

    def imports(self):
        """The imports, as {DLL name: [function name, or "#ordinal" for one
        imported by ordinal]}."""
        table, _ = self.directory(IMPORT_DIRECTORY)
        if table == 0:
            return {}
        thunk_size, ordinal_flag = (8, 1 << 63) \
            if self.pe_format == "PE32+" else (4, 1 << 31)
        found = {}
        descriptor = self.file_offset(table)
        while True:
            lookup, name, address = struct.unpack_from("<I8xII", self.data,
                                                       descriptor)
            if name == 0:
                break
            functions = found.setdefault(
                self.c_string(self.file_offset(name)), [])
            thunk = self.file_offset(lookup or address)
            while True:
                entry = self.number(thunk, thunk_size)
                if entry == 0:
                    break
                if entry & ordinal_flag:
                    functions.append("#%d" % (entry & 0xFFFF))
                else:
                    # The hint, then the name.
                    functions.append(
                        self.c_string(self.file_offset(entry) + 2))
                thunk += thunk_size
            descriptor += 20
        return found

    def resources(self):
        """The resources, as {(type, name): [data, one for each language]};
        a type or name given as a string stays a string."""
        table, _ = self.directory(RESOURCE_DIRECTORY)
        if table == 0:
            return {}
        base = self.file_offset(table)
        data = self.data

        def entries(offset):
            named, numbered = struct.unpack_from("<12xHH", data,
                                                 base + offset)
            for index in range(named + numbered):
                key, target = struct.unpack_from(
                    "<II", data, base + offset + 16 + 8 * index)
                if key & 0x80000000:
                    at = base + (key & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", data, at)[0]
                    key = data[at + 2:at + 2 + 2 * length].decode(
                        "utf-16-le")
                # The high bit marks a subdirectory, which the caller
                # expects.
                yield key, target & 0x7FFFFFFF

        found = {}
        for kind, names in entries(0):
            for name, languages in entries(names):
                for _, leaf in entries(languages):
                    rva, size = struct.unpack_from("<II", data, base + leaf)
                    at = self.file_offset(rva)
                    found.setdefault((kind, name), []).append(
                        data[at:at + size])
        return found

    def load_config_field_at(self, name):
        """Where the load configuration's field lies in the file, and its
        size; None without a load configuration."""
        address, _ = self.directory(LOAD_CONFIG_DIRECTORY)
        if address == 0:
            return None
        offset, size = LOAD_CONFIG_FIELDS[self.pe_format][name]
        return self.file_offset(address) + offset, size

    def load_config(self, name):
        """The load configuration's field; None without one."""
        place = self.load_config_field_at(name)
        return None if place is None else self.number(*place)

    def guard_function_table_at(self):
        """Where the guard's function table lies in the file, and the size
        of an entry; None without a table."""
        address = self.load_config("GuardCFFunctionTable")
        if not address:
            return None
        return (self.file_offset(address - self.image_base),
                4 + (self.load_config("GuardFlags") >>
                     IMAGE_GUARD_CF_FUNCTION_TABLE_SIZE_SHIFT))

    def guard_function_table(self):
        """The addresses, relative to the image's base, of the functions
        that the guard's table lists."""
        place = self.guard_function_table_at()
        if place is None:
            return []
        at, stride = place
        return [self.number(at + stride * index, 4)
                for index in range(self.load_config("GuardCFFunctionCount"))]

    def computed_checksum(self):
        """The PE checksum of the file, as Windows' image loader and signing
        tools compute it: the 16-bit one's-complement sum of the file, its
        CheckSum field left out, plus the file's length."""
        padded = self.data + b"\0" * (len(self.data) % 2)
        words = struct.unpack(f"<{len(padded) // 2}H", padded)
        skip = self.checksum_at // 2
        total = sum(words) - words[skip] - words[skip + 1]
        while total > 0xFFFF:
            total = (total & 0xFFFF) + (total >> 16)
        return (total + len(self.data)) & 0xFFFFFFFF

    def with_checksum(self):
        """The file's bytes with the CheckSum field set to its checksum."""
        at = self.checksum_at
        return self.data[:at] + struct.pack("<I", self.computed_checksum()) \
            + self.data[at + 4:]

    def certificate_table(self):
        """The certificate table's (file offset, size), or None where the
        file has none. Its address, unlike every other directory's, is a
        file offset."""
        offset, size = self.directory(SECURITY_DIRECTORY)
        if size == 0:
            return None
        if offset + size > len(self.data) or offset < self.directories_at:
            raise PeError("the certificate table lies outside the file")
        return offset, size

    def signature(self):
        """The Authenticode signature, the PKCS#7 in DER without the
        WIN_CERTIFICATE's padding, or None where the file has none."""
        table = self.certificate_table()
        if table is None:
            return None
        offset, _ = table
        length, revision, kind = struct.unpack_from("<IHH", self.data, offset)
        if revision != WIN_CERT_REVISION_2_0 or \
                kind != WIN_CERT_TYPE_PKCS_SIGNED_DATA:
            raise PeError("the certificate table holds no Authenticode "
                          "signature")
        der = self.data[offset + 8:offset + length]
        # The DER's own length says where the padding starts.
        if len(der) < 2 or der[0] != 0x30 or not 0x81 <= der[1] <= 0x84:
            raise PeError("the signature is no DER PKCS#7")
        count = der[1] & 0x7F
        return der[:2 + count + int.from_bytes(der[2:2 + count], "big")]

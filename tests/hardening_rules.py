"""The binary-hardening rules that scanners check third-party Windows programs
by, read from a PE file's headers and load configuration: ASLR with its
relocations, high-entropy ASLR above 4 GB on 64-bit, DEP, terminal-server
awareness, no SEH on i686, no section both writable and executable or
shared, Control Flow Guard and the security cookie where the linker's version
or a load configuration calls for them, and a load configuration of the size
the build writes.
"""
from pe_file import (BASE_RELOCATION_DIRECTORY, IMPORT_DIRECTORY,
                     LOAD_CONFIG_DIRECTORY, LOAD_CONFIG_FIELDS, MACHINES)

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

# The size of the load configuration that the build writes
# (src/load_config_arm64.cpp): IMAGE_LOAD_CONFIG_DIRECTORY64 up to
# GuardMemcpyFunctionPointer. Windows takes the fields beyond a shorter Size
# for absent.
LOAD_CONFIG_SIZE = {"PE32+": 0x140}
IMAGE_GUARD_CF_INSTRUMENTED = 0x100
IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT = 0x400
# The security cookie's value before the loader randomizes it.
DEFAULT_SECURITY_COOKIE = {"PE32": 0xBB40E64E, "PE32+": 0x00002B992DDFA232}


def hardening_failures(pe):
    """The binary-hardening rules that the PeFile breaks, as lines naming
    the rule (by the number scanners give it) and what was read; none when
    it meets them all. Each rule reads what the scanners read: from the
    headers for every image, and from the load configuration where there is
    one."""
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
    relocations = pe.directory(BASE_RELOCATION_DIRECTORY)
    rule("BA2009 ASLR", dll & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE and
         not characteristics & IMAGE_FILE_RELOCS_STRIPPED and
         relocations[1] > 0,
         "DllCharacteristics %#06x, Characteristics %#06x, relocations %s"
         % (dll, characteristics, relocations))
    rule("BA2016 DEP", dll & IMAGE_DLLCHARACTERISTICS_NX_COMPAT,
         "DllCharacteristics %#06x" % dll)
    rule("terminal-server aware",
         dll & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE,
         "DllCharacteristics %#06x" % dll)

    imports_section = pe.section_at(pe.directory(IMPORT_DIRECTORY)[0])
    rule("BA2010 imports in no executable section",
         imports_section is None or
         not pe.section_flags(imports_section) & IMAGE_SCN_MEM_EXECUTE,
         "imports in %s" % (imports_section and imports_section.name))
    for section in pe.sections:
        flags = pe.section_flags(section)
        writable = flags & IMAGE_SCN_MEM_WRITE
        rule("BA2019 no writable shared section",
             not (writable and flags & IMAGE_SCN_MEM_SHARED),
             "%s's flags %#010x" % (section.name, flags))
        rule("BA2021 no writable executable section",
             not (writable and flags & IMAGE_SCN_MEM_EXECUTE),
             "%s's flags %#010x" % (section.name, flags))
    rule("BA2021 pages of their own", pe.section_alignment >= 0x1000,
         "section alignment %#x" % pe.section_alignment)

    has_load_config = pe.directory(LOAD_CONFIG_DIRECTORY)[0] != 0
    if pe.machine == MACHINES["i686"]:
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
                 cookie, section and section.name,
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

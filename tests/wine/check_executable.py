#!/usr/bin/env python3
"""Checks a Windows executable's form from `objdump -p`: the PE format, the
console subsystem, and imports from the system's own DLLs only.

Usage: check_executable.py OBJDUMP EXE PE32|PE32+
"""
import re
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll"}
# The program cannot do without these: the file and process calls, and the
# conversion of the report to the console's code page.
NEEDED_DLLS = {"kernel32.dll", "user32.dll"}


def main():
    objdump, exe, pe_format = sys.argv[1:]
    headers = subprocess.run([objdump, "-p", exe], check=True,
                             capture_output=True, text=True).stdout
    errors = []
    magic = re.search(r"^Magic\s+\w+\s+\((PE32\+?)\)", headers, re.M)
    if not magic or magic.group(1) != pe_format:
        errors.append("format %s, not %s" % (magic and magic.group(1), pe_format))
    subsystem = re.search(r"^Subsystem\s+\w+\s+\((.*)\)", headers, re.M)
    if not subsystem or subsystem.group(1) != "Windows CUI":
        errors.append("subsystem %s, not Windows CUI"
                      % (subsystem and subsystem.group(1)))
    dlls = {name.lower() for name in
            re.findall(r"^\s*DLL Name: (\S+)", headers, re.M)}
    if not dlls <= SYSTEM_DLLS:
        errors.append("imports from %s" % sorted(dlls - SYSTEM_DLLS))
    if not NEEDED_DLLS <= dlls:
        errors.append("no imports from %s" % sorted(NEEDED_DLLS - dlls))
    print("%s: %s, %s, imports %s" % (exe, magic and magic.group(1),
                                      subsystem and subsystem.group(1),
                                      ", ".join(sorted(dlls))))
    for error in errors:
        print("FAIL: " + error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The Windows exes signed by a signer of the publisher's choosing (a
signing service, signtool with a cloud key, osslsigncode with a token):
the unsigned exes handed to it, and the release built from the exes it
hands back.

  signed_exes.py check-options OPTION FOLDER
      Before anything is built: refuses a signing configuration set beside
      --unsigned-exes or --signed-exes, and a FOLDER of signed exes that
      does not exist.
  signed_exes.py unsigned-exes FOLDER TARGET
      Writes the exe of each Windows zip in FOLDER, with its PE checksum,
      into TARGET as <zip name without .zip>.exe: the exes that an unsigned
      release's zips hold.
  signed_exes.py attach FOLDER SIGNED
      Checks that each exe in SIGNED, named as unsigned-exes names it, is
      the exe of its zip in FOLDER with one Authenticode signature of that
      exe and nothing after it; then writes each signature beside its zip
      as a .p7s and attaches it to the zip's exe, as tools/verify-release
      does. Where that gives other bytes than the signer's exe (its padding
      or PE checksum), one line says so: the release holds the attached
      one.
"""
import os
import sys
import tempfile
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from pe_file import SECURITY_DIRECTORY, PeError, PeFile  # noqa: E402
from release_files import (SIGNING_KEYS, SIGNING_SETTINGS,  # noqa: E402
                           ReleaseError, attach, finish_zips)

# The WIN_CERTIFICATE's header before the PKCS#7: its length, revision and
# type. The certificate table's entries, and the table itself, are padded
# to eight bytes.
WIN_CERTIFICATE_HEADER = 8
ALIGNMENT = 8


def check_options(option, folder, env):
    """Refuses a signing configuration beside option, and a folder of signed
    exes that is not there."""
    for name in SIGNING_KEYS + SIGNING_SETTINGS:
        if env.get(name):
            raise ReleaseError(
                f"{name} is set beside {option}: the exes are signed by "
                f"another signer, not with a key of tools/packages; unset "
                f"the signing configuration")
    if option == "--signed-exes" and not Path(folder).is_dir():
        raise ReleaseError(f"--signed-exes: {folder}: no such folder")


def windows_zips(folder):
    zips = sorted(Path(folder).glob("quorvanta-*-windows-*.zip"))
    if not zips:
        raise ReleaseError("no Windows zip was built, so no exe to sign")
    return zips


def exe_name(package):
    """The name of a zip's exe outside it: quorvanta-<version>-windows-
    <arch>.exe."""
    return package.name[:-len(".zip")] + ".exe"


def zip_exe(package):
    """The bytes of the quorvanta.exe in the zip package."""
    with zipfile.ZipFile(package) as archive:
        names = [n for n in archive.namelist()
                 if n.endswith("/quorvanta.exe")]
        if len(names) != 1:
            raise ReleaseError(f"{package.name} holds no quorvanta.exe")
        return archive.read(names[0])


def unsigned_exe(package):
    """The exe in the zip package with its PE checksum, as an unsigned
    release's zip holds it."""
    pe = PeFile(zip_exe(package))
    if pe.certificate_table() is not None:
        raise ReleaseError(f"{package.name}: quorvanta.exe is signed already")
    return pe.with_checksum()


def write_unsigned_exes(folder, target):
    target = Path(target)
    target.mkdir(parents=True, exist_ok=True)
    for package in windows_zips(folder):
        (target / exe_name(package)).write_bytes(unsigned_exe(package))


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y),
                min(len(a), len(b)))


def signed_exe_fault(signed, unsigned):
    """What keeps the exe signed from being the exe unsigned with one
    Authenticode signature, or "": no signature, bytes after the certificate
    table, more in the table than the signature, or other bytes than
    unsigned's once the signature is taken out (the PE checksum and the
    table's padding aside). The signature's message digest is attach's to
    check."""
    try:
        pe = PeFile(signed)
        table = pe.certificate_table()
        if table is None:
            return "no signature"
        offset, size = table
        if offset + size < len(signed):
            return f"bytes after the signature (the certificate table " \
                   f"ends at byte {offset + size}, the file at " \
                   f"{len(signed)})"
        der = pe.signature()
    except PeError as error:
        return str(error)
    entry = WIN_CERTIFICATE_HEADER + len(der)
    if size > entry + -entry % ALIGNMENT:
        return "the certificate table holds more than one signature"
    # The exe as it was before signing: no certificate table, and the
    # unsigned exe's checksum in place of the signed one's.
    stripped = bytearray(signed[:offset])
    directory = pe.directory_at(SECURITY_DIRECTORY)
    stripped[directory:directory + 8] = bytes(8)
    at = pe.checksum_at
    stripped[at:at + 4] = unsigned[at:at + 4]
    padding = stripped[len(unsigned):]
    if stripped[:len(unsigned)] != unsigned or len(padding) >= ALIGNMENT \
            or any(padding):
        return f"signed from another build: without its signature it " \
               f"differs from this build's exe from byte " \
               f"{first_difference(stripped, unsigned)}"
    return ""


def attach_signed_exes(folder, signed_folder):
    """Checks the signed exes against the zips' exes, then attaches their
    signatures to the zips' exes and writes them beside the zips."""
    zips = windows_zips(folder)
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        signatures = work / "signatures"
        signatures.mkdir()
        signed = {}
        for package in zips:
            path = Path(signed_folder) / exe_name(package)
            if not path.is_file():
                raise ReleaseError(f"{path}: missing: the signed exe of "
                                   f"{package.name}")
            data = path.read_bytes()
            unsigned = unsigned_exe(package)
            fault = signed_exe_fault(data, unsigned)
            if not fault:
                der = PeFile(data).signature()
                (work / "unsigned.exe").write_bytes(unsigned)
                try:
                    attach(der, work / "unsigned.exe", work / "attached.exe")
                except ReleaseError as error:
                    fault = str(error)
            if fault:
                raise ReleaseError(f"{path}: {fault}")
            (signatures / (exe_name(package) + ".p7s")).write_bytes(der)
            signed[package] = (path, data)
        finish_zips(folder, signatures)
    for package, (path, data) in signed.items():
        attached = zip_exe(package)
        if attached != data:
            print(f"note: {path.name}: the release holds its signature "
                  f"attached to this build's exe, which differs from the "
                  f"signer's from byte {first_difference(attached, data)} "
                  f"(the padding or the PE checksum), as tools/verify-release "
                  f"rebuilds it")


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    try:
        if command == "check-options":
            check_options(*arguments, os.environ)
        elif command == "unsigned-exes":
            write_unsigned_exes(*arguments)
        elif command == "attach":
            attach_signed_exes(*arguments)
        else:
            raise ReleaseError(f"no command {command}")
    except ReleaseError as error:
        print(f"tools/packages: {error}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()

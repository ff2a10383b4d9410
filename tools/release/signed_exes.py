"""The Windows exes signed by a signer of the publisher's choosing (a signing
service, signtool with a cloud key, osslsigncode with a token) rather than with
a key of tools/release/packages: the unsigned exes handed to it
(--unsigned-exes), and the release built from the exes it hands back
(--signed-exes).

Each exe goes out and comes back as quorvanta-<version>-windows-<arch>.exe, its
zip's name with .exe for .zip. A signed exe is taken only where it is this
build's exe with one Authenticode signature of it: once the signature is taken
out, the same bytes as the unsigned exe (but for the PE checksum and the zero
padding before the certificate table), nothing after the certificate table, and
a signature whose message digest is the exe's. The release then holds, as a
release signed with a key does, the signature beside the zip as a .p7s and
attached to the unsigned exe in the zip, which is what
tools/release/verify-release rebuilds; where that is not the signer's exe byte
for byte (a signer that pads or sums otherwise), a note says so.
"""
from pathlib import Path

import release_artifacts
import windows_zips
from pe_file import SECURITY_DIRECTORY, PeError, PeFile
from release_folder import first_differing_byte
from step_helpers import ReleaseError
from signing import SIGNING_KEYS, SIGNING_SETTINGS, attach

# A WIN_CERTIFICATE's header before the PKCS#7 (its length, revision and
# type); the certificate table's entries are padded to eight bytes, and the
# table starts at a multiple of eight.
WIN_CERTIFICATE_HEADER = 8
ALIGNMENT = 8


def check(option, folder, env):
    """The check before anything is built, with option --unsigned-exes or
    --signed-exes and its folder: the lines that say what will be done.
    Refuses a signing configuration beside either, a folder of signed exes
    that is not there, and a signed exe in it that is no exe with one
    signature and nothing after it, which no build can make right."""
    for name in SIGNING_KEYS + SIGNING_SETTINGS:
        if env.get(name):
            raise ReleaseError(
                f"{name} is set beside {option}: the exes are signed by "
                f"another signer, not with a key of tools/release/packages; "
                f"unset the signing configuration")
    if option == "--unsigned-exes":
        return [f"writing the unsigned Windows exes into {folder} for the "
                f"signer, and no release"]
    if not Path(folder).is_dir():
        raise ReleaseError(f"--signed-exes: {folder}: no such folder")
    for path in sorted(p for p in Path(folder).iterdir()
                       if p.is_file() and is_exe_of_a_zip(p.name)):
        wrong = signature_fault(path.read_bytes())
        if wrong:
            raise ReleaseError(f"{path}: {wrong}")
    return [f"taking the signatures of the Windows exes signed in {folder}"]


def windows_zips_in(folder):
    """The Windows zips of the release list in folder."""
    zips = release_artifacts.windows_zips(release_artifacts.present(folder))
    if not zips:
        raise ReleaseError("no Windows zip was built, so no exe to sign")
    return zips


def exe_name(artifact):
    return artifact.file[:-len(".zip")] + ".exe"


def is_exe_of_a_zip(name):
    """Whether name is that of the exe of a Windows zip, of any version."""
    artifact = release_artifacts.artifact_of(name.removesuffix(".exe") +
                                             ".zip")
    return name.endswith(".exe") and artifact is not None and \
        bool(release_artifacts.windows_zips([artifact]))


def write_unsigned_exes(folder, target):
    """Finishes the Windows zips in folder unsigned, as an unsigned
    release's, and writes the exe of each into target, in place of those an
    earlier run left there; returns the lines that list them."""
    zips = windows_zips_in(folder)
    windows_zips.finish_zips(folder, windows_zips.Unsigned())
    target = Path(target)
    target.mkdir(parents=True, exist_ok=True)
    for path in target.iterdir():
        if path.is_file() and is_exe_of_a_zip(path.name):
            path.unlink()
    lines = []
    for artifact in zips:
        exe = target / exe_name(artifact)
        exe.write_bytes(release_artifacts.program_bytes(
            Path(folder) / artifact.file, artifact))
        lines.append(f"{exe.stat().st_size:10d}  {exe.name}")
    return lines


def signature_fault(signed):
    """What keeps the exe signed from holding one Authenticode signature and
    nothing after it, or "" where nothing does."""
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
    return ""


def fault(signed, unsigned):
    """What keeps the exe signed from being the exe unsigned with one
    Authenticode signature, or "" where nothing does. The signature's
    message digest is attach's to check."""
    wrong = signature_fault(signed)
    if wrong:
        return wrong
    pe = PeFile(signed)
    offset, _ = pe.certificate_table()
    # The exe as it was before signing: no certificate table, and the
    # unsigned exe's checksum in place of the signed one's.
    before = bytearray(signed[:offset])
    directory = pe.directory_at(SECURITY_DIRECTORY)
    before[directory:directory + 8] = bytes(8)
    before[pe.checksum_at:pe.checksum_at + 4] = \
        unsigned[pe.checksum_at:pe.checksum_at + 4]
    padding = before[len(unsigned):]
    if before[:len(unsigned)] != unsigned or len(padding) >= ALIGNMENT or \
            any(padding):
        return f"signed from another build: without its signature it " \
               f"differs from this build's exe from byte " \
               f"{first_differing_byte(before, unsigned)}"
    return ""


class SignedExes:
    """The signatures of the signed exes in a folder, one for each Windows
    zip, attached to the zips' unsigned exes: a source of signed exes for
    windows_zips.finish_zips. Keeps the notes on signed exes whose bytes the
    release does not hold."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.notes = []

    def signed(self, name, unsigned, work):
        path = self.folder / f"{name}.exe"
        if not path.is_file():
            raise ReleaseError(f"{path}: missing: the signed exe of "
                               f"{name}.zip")
        data = path.read_bytes()
        wrong = fault(data, unsigned.read_bytes())
        attached = work / "attached.exe"
        if not wrong:
            try:
                attach(PeFile(data).signature(), unsigned, attached)
            except ReleaseError as error:
                wrong = str(error)
        if wrong:
            raise ReleaseError(f"{path}: {wrong}")
        result = attached.read_bytes()
        if result != data:
            at = first_differing_byte(result, data)
            self.notes.append(
                f"note: {path.name}: the release holds its signature "
                f"attached to this build's exe, which differs from the "
                f"signer's from byte {at} (the padding or the PE checksum), "
                f"as tools/release/verify-release rebuilds it")
        return result


def finish_zips(folder, signed_folder):
    """Finishes the Windows zips in folder with the signatures of the signed
    exes in signed_folder; returns the notes."""
    windows_zips_in(folder)
    source = SignedExes(signed_folder)
    windows_zips.finish_zips(folder, source)
    return source.notes

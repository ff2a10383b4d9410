"""The step that finishes the Windows zips, after CPack and the packages'
normalization: in each zip, the exe gets its PE checksum and, where the
release is signed, its Authenticode signature, and the signature alone goes
beside the zip as <zip name without .zip>.exe.p7s.

The Windows zips are those of the release list
(tools/release/release_artifacts.py) that CPack makes with an exe to sign.
Where each exe's signature comes from is one object with a method signed(name,
unsigned, work): the signed exe's bytes, or None to leave it unsigned. There
are four kinds: Unsigned, SignWithKey and AttachSignatures here, and
tools/release/signed_exes.py's SignedExes, the signatures of exes that a signer
of the publisher's choosing signed; another source of signed exes is one more
such class.
"""
import subprocess
import tempfile
import zipfile
from pathlib import Path

from pe_file import PeError, PeFile
from release_artifacts import artifact_of, present, windows_zips
from step_helpers import ReleaseError
from signing import attach, signing_from


class Unsigned:
    """Leaves every exe unsigned."""

    def signed(self, name, unsigned, work):
        return None


class SignWithKey:
    """Signs every exe with the configured key."""

    def __init__(self, signing):
        self.signing = signing

    def signed(self, name, unsigned, work):
        signed = work / "signed.exe"
        self.signing.sign(unsigned, signed)
        return signed.read_bytes()


class AttachSignatures:
    """Attaches the signature <name>.exe.p7s of a folder, as a release
    holds them; an exe without one stays unsigned."""

    def __init__(self, folder):
        self.folder = Path(folder)

    def signed(self, name, unsigned, work):
        given = self.folder / f"{name}.exe.p7s"
        if not given.is_file():
            return None
        signed = work / "signed.exe"
        try:
            attach(given.read_bytes(), unsigned, signed)
        except ReleaseError as error:
            raise ReleaseError(f"{given.name}: {error}")
        return signed.read_bytes()


def der_size(data):
    """The size that the DER value at the start of data says it has, its
    tag and length included, or None where data starts with no SEQUENCE of
    a definite length, as a PKCS#7 signature does."""
    if len(data) < 2 or data[0] != 0x30:
        return None
    if data[1] < 0x80:
        return 2 + data[1]
    count = data[1] & 0x7F
    if count == 0 or len(data) < 2 + count:
        return None
    return 2 + count + int.from_bytes(data[2:2 + count], "big")


def check_signatures(folder):
    """The check of --attach-signatures before anything is built: the lines
    that say what will be done. Refuses a folder that is not there, and a
    signature in it that is no PKCS#7 signature alone, which no build can
    make right."""
    folder = Path(folder)
    if not folder.is_dir():
        raise ReleaseError(f"{folder}: no such folder")
    # The signatures of the Windows zips of the release list, of any
    # version.
    zips = windows_zips(filter(None, (
        artifact_of(p.name.removesuffix(".exe.p7s") + ".zip")
        for p in folder.iterdir() if p.name.endswith(".exe.p7s"))))
    for given in sorted(folder / a.signature for a in zips):
        data = given.read_bytes()
        size = der_size(data)
        if size is None or size > len(data) or subprocess.run(
                ["openssl", "pkcs7", "-inform", "DER", "-noout"], input=data,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode != 0:
            raise ReleaseError(f"{given.name}: no PKCS#7 signature")
        if size < len(data):
            raise ReleaseError(f"{given.name}: {len(data) - size} bytes after "
                               f"the signature")
    return [f"attaching the signatures in {folder} to the Windows exes"]


def signature(data, what):
    """The Authenticode signature of the exe data, or None."""
    try:
        return PeFile(data).signature()
    except PeError as error:
        raise ReleaseError(f"{what}: {error}")


def finish_zip(package, artifact, source, work):
    """Writes the exe's PE checksum in the zip package, the artifact of the
    release list, then signs it as source says and writes its signature
    beside the zip."""
    with zipfile.ZipFile(package) as archive:
        members = [(info, archive.read(info)) for info in archive.infolist()]
    exes = [i for i, (info, _) in enumerate(members)
            if info.filename == artifact.signed]
    if not exes:
        raise ReleaseError(f"{package.name} holds no {artifact.signed}")
    if len(exes) > 1:
        raise ReleaseError(f"{package.name} holds {len(exes)} files named "
                           f"{artifact.signed}, not one")
    info, data = members[exes[0]]
    if signature(data, f"{package.name}: quorvanta.exe") is not None:
        raise ReleaseError(f"{package.name}: quorvanta.exe is signed already")
    data = PeFile(data).with_checksum()
    name = package.name[:-len(".zip")]
    unsigned = work / "unsigned.exe"
    unsigned.write_bytes(data)
    signed = source.signed(name, unsigned, work)
    if signed is not None:
        found = signature(signed, f"{package.name}: the signed exe")
        if found is None:
            raise ReleaseError(f"{package.name}: the signed exe holds no "
                               f"signature")
        # The release must be what attaching its signature to the unsigned
        # exe gives, as tools/release/verify-release does.
        again = work / "attached.exe"
        attach(found, unsigned, again)
        if again.read_bytes() != signed:
            raise ReleaseError(f"{package.name}: attaching the signature "
                               f"to the unsigned exe gives other bytes "
                               f"than signing it")
        data = signed
        package.with_name(artifact.signature).write_bytes(found)
    if data == members[exes[0]][1]:
        return
    members[exes[0]] = (info, data)
    # The members keep their names, order, times, modes and extra fields;
    # the packages' normalization runs again on the new zip.
    rewritten = package.with_suffix(".new")
    with zipfile.ZipFile(rewritten, "w") as archive:
        for info, content in members:
            archive.writestr(info, content)
    rewritten.replace(package)


def source_from(env, signatures=None):
    """Where the exes' signatures come from: the folder signatures where
    given, else the configured key, else nowhere."""
    if signatures:
        return AttachSignatures(signatures)
    signing = signing_from(env)
    return SignWithKey(signing) if signing else Unsigned()


def finish_zips(folder, source):
    """Finishes each Windows zip in folder, its exe signed as source says."""
    folder = Path(folder)
    with tempfile.TemporaryDirectory() as work:
        for artifact in windows_zips(present(folder)):
            finish_zip(folder / artifact.file, artifact, source, Path(work))

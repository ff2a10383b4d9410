#!/usr/bin/env python3
"""The steps of tools/packages that come after CPack: the Windows exes' PE
checksum and Authenticode signature, with each signature beside its zip,
and the winget and Scoop manifests.

  release_files.py check-signing
      Checks the signing configuration (the environment variables below)
      before anything is built; prints one line saying how the exes will be
      signed, or that they will not.
  release_files.py finish-zips FOLDER [SIGNATURES]
      In each Windows zip in FOLDER, writes the exe's PE checksum and, where
      signing is configured, signs it and writes the signature alone beside
      the zip as <zip name without .zip>.exe.p7s. With SIGNATURES, a folder
      of such .p7s files, attaches those instead of signing (an exe without
      one stays unsigned).
  release_files.py check-manifests
      Checks QUORVANTA_RELEASE_URL and QUORVANTA_PUBLISHER before anything
      is built; prints one line where there is no URL, so no manifests.
  release_files.py manifests FOLDER
      Writes FOLDER/manifests/, the winget and Scoop manifests of the
      release in FOLDER, from its SHA256SUMS, laid out as the two
      repositories are: winget/manifests/<p>/<Publisher>/Quorvanta/<version>/
      and scoop/bucket/quorvanta.json.

Signing configuration:
  QUORVANTA_SIGN_PKCS12         a PKCS#12 file with the key and certificate
  QUORVANTA_SIGN_PKCS11_MODULE  or a PKCS#11 module (a hardware token, an
  QUORVANTA_SIGN_KEY              HSM), the key's pkcs11: URI and the
  QUORVANTA_SIGN_CERT             certificate (a file or a pkcs11: URI)
  QUORVANTA_SIGN_PASSWORD_FILE  a file holding the PKCS#12 file's password
                                or the token's PIN
  QUORVANTA_SIGN_CHAIN          intermediate certificates to include
  QUORVANTA_TIMESTAMP_URL       RFC 3161 time-stamp servers, blank-separated,
                                tried in order
  QUORVANTA_HOMEPAGE            the URL the signature names
  SOURCE_DATE_EPOCH             the signing time

Manifest configuration:
  QUORVANTA_RELEASE_URL         the https folder the release's files will be
                                downloaded from
  QUORVANTA_PUBLISHER           the winget publisher (default Quorvanta)
  QUORVANTA_HOMEPAGE            the homepage (default: the release URL's
                                parent folder)

A password or PIN only ever goes from its file to openssl (file:) and
osslsigncode (-readpass): never onto a command line, into output or into an
error message.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

PROGRAM = "quorvanta"

# The Authenticode signature is the only entry of the PE file's certificate
# table, the security directory (data directory 4), as a WIN_CERTIFICATE:
# length, revision 2.0 and type PKCS_SIGNED_DATA, then the PKCS#7 in DER.
SECURITY_DIRECTORY = 4
WIN_CERT_REVISION_2_0 = 0x0200
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002


# The signing configuration's variables, but for the key's own two.
SIGNING_SETTINGS = ("QUORVANTA_SIGN_KEY", "QUORVANTA_SIGN_CERT",
                    "QUORVANTA_SIGN_PASSWORD_FILE", "QUORVANTA_SIGN_CHAIN",
                    "QUORVANTA_TIMESTAMP_URL")
SIGNING_KEYS = ("QUORVANTA_SIGN_PKCS12", "QUORVANTA_SIGN_PKCS11_MODULE")

# What a URL may hold as written, in a YAML manifest, a JSON one and a URL
# alike: a host, then a path of no blank, quote, control or non-ASCII
# character, no query or fragment, and no $, which Scoop reads as a
# variable.
URL_HOST = r"[A-Za-z0-9.-]+(:[0-9]+)?"
URL_PATH = r"[A-Za-z0-9._~!&()*+,;=:@%/-]*"


class ReleaseError(Exception):
    """A fault that ends the run with one line naming it."""


def url_scheme(url):
    """The scheme of url, or "" where it names none."""
    scheme, separator, _ = url.partition("://")
    return scheme if separator else ""


def carried_as_written(url):
    """Whether url holds, after its scheme, only a host and a path of the
    characters that URL_PATH allows."""
    return re.fullmatch(URL_HOST + "(/" + URL_PATH + ")?",
                        url.partition("://")[2]) is not None


def pe_checksum_offset(data):
    """The file offset of the PE optional header's CheckSum field."""
    header = struct.unpack_from("<I", data, 60)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise ReleaseError("quorvanta.exe is no PE file")
    # The signature (4 bytes), the file header (20), then CheckSum at 64 in
    # both PE32 and PE32+ optional headers.
    return header + 24 + 64


def pe_checksum(data):
    """The PE checksum of data, as Windows' image loader and signing tools
    compute it: the 16-bit one's-complement sum of the file, its CheckSum
    field left out, plus the file's length."""
    skip = pe_checksum_offset(data)
    padded = data + b"\0" * (len(data) % 2)
    words = struct.unpack(f"<{len(padded) // 2}H", padded)
    total = sum(words) - words[skip // 2] - words[skip // 2 + 1]
    while total > 0xFFFF:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def with_pe_checksum(data):
    """data with its CheckSum field set to its PE checksum."""
    at = pe_checksum_offset(data)
    return data[:at] + struct.pack("<I", pe_checksum(data)) + data[at + 4:]


def signature_of(data):
    """The PKCS#7 signature (DER) in the PE file data, or None when it has
    none. Read from the file itself: osslsigncode's own extract-signature
    writes the bare PKCS#7 in one version and the whole WIN_CERTIFICATE in
    another."""
    header = struct.unpack_from("<I", data, 60)[0]
    magic = struct.unpack_from("<H", data, header + 24)[0]
    directories = header + 24 + (96 if magic == 0x10B else 112)
    offset, size = struct.unpack_from("<II", data,
                                      directories + 8 * SECURITY_DIRECTORY)
    if size == 0:
        return None
    length, revision, kind = struct.unpack_from("<IHH", data, offset)
    if revision != WIN_CERT_REVISION_2_0 or \
            kind != WIN_CERT_TYPE_PKCS_SIGNED_DATA:
        raise ReleaseError("the exe's certificate table holds no "
                           "Authenticode signature")
    der = data[offset + 8:offset + length]
    # The certificate is padded to eight bytes: the DER's own length says
    # where it ends.
    if der[0] != 0x30 or not 0x81 <= der[1] <= 0x84:
        raise ReleaseError("the exe's signature is no DER PKCS#7")
    count = der[1] & 0x7F
    return der[:2 + count + int.from_bytes(der[2:2 + count], "big")]


def run(args, **kwargs):
    """Runs a command; returns its status and its output, both streams."""
    completed = subprocess.run([str(a) for a in args], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, **kwargs)
    return completed.returncode, completed.stdout.decode(errors="replace")


def last_line(output):
    """The line of a tool's output that says most: its last one but for
    osslsigncode's closing "Failed" and its notes."""
    lines = [line.strip() for line in output.splitlines() if line.strip()
             and line.strip() != "Failed" and not line.startswith("Engine ")]
    return lines[-1] if lines else "no output"


def osslsigncode():
    found = shutil.which("osslsigncode")
    if not found:
        raise ReleaseError("osslsigncode is not installed (Debian package "
                           "osslsigncode)")
    return found


class Signing:
    """The signing configuration, checked."""

    def __init__(self, env):
        self.env = env
        self.pkcs12 = self.path("QUORVANTA_SIGN_PKCS12")
        self.module = self.path("QUORVANTA_SIGN_PKCS11_MODULE")
        if self.pkcs12 and self.module:
            raise ReleaseError("QUORVANTA_SIGN_PKCS12 and "
                               "QUORVANTA_SIGN_PKCS11_MODULE are both set: "
                               "sign with one")
        self.password_file = self.path("QUORVANTA_SIGN_PASSWORD_FILE")
        if not self.password_file:
            raise ReleaseError(
                "QUORVANTA_SIGN_PASSWORD_FILE is not set: the file that "
                "holds the " + ("PKCS#12 file's password" if self.pkcs12
                                else "token's PIN"))
        self.key = env.get("QUORVANTA_SIGN_KEY", "")
        self.cert = env.get("QUORVANTA_SIGN_CERT", "")
        if self.module:
            if not self.key.startswith("pkcs11:"):
                raise ReleaseError("QUORVANTA_SIGN_KEY must be the key's "
                                   "pkcs11: URI")
            if not self.cert:
                raise ReleaseError("QUORVANTA_SIGN_CERT is not set: the "
                                   "certificate, a file or a pkcs11: URI")
            if not self.cert.startswith("pkcs11:"):
                self.cert = self.path("QUORVANTA_SIGN_CERT")
        self.chain = self.path("QUORVANTA_SIGN_CHAIN")
        self.timestamp_urls = env.get("QUORVANTA_TIMESTAMP_URL", "").split()
        for url in self.timestamp_urls:
            if url_scheme(url) not in ("http", "https") or \
                    re.search(r"[\s\"'<>\\]", url):
                raise ReleaseError(f"QUORVANTA_TIMESTAMP_URL: {url!r} is no "
                                   f"http or https URL")
        self.homepage = env.get("QUORVANTA_HOMEPAGE", "")
        self.time = env.get("SOURCE_DATE_EPOCH", "")
        if not self.time.isdigit():
            raise ReleaseError("SOURCE_DATE_EPOCH, the signing time, is "
                               "not set")
        osslsigncode()
        self.certificate = self.leaf_certificate()
        if self.certificate:
            self.check_certificate()

    def path(self, name):
        """The file that the variable name gives, where it is set; it must
        be a file that can be read."""
        value = self.env.get(name, "")
        if not value:
            return ""
        path = Path(value)
        if not path.is_file():
            raise ReleaseError(f"{name}: {value}: no such file")
        try:
            with open(path, "rb"):
                pass
        except OSError as error:
            raise ReleaseError(f"{name}: {value}: {error.strerror}")
        return path

    def openssl(self, *args, data=None):
        return subprocess.run(["openssl", *map(str, args)], input=data,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def from_pkcs12(self, *args):
        """openssl pkcs12's output from the PKCS#12 file, in the modern
        algorithms or, for a file made by older tools, the legacy ones."""
        for legacy in ([], ["-legacy"]):
            done = self.openssl("pkcs12", "-in", self.pkcs12, "-passin",
                                f"file:{self.password_file}", *legacy, *args)
            if done.returncode == 0:
                return done.stdout
            said = done.stderr.decode(errors="replace")
            if "mac verify" in said.lower() or "invalid password" in said:
                raise ReleaseError("QUORVANTA_SIGN_PKCS12: wrong password "
                                   "(QUORVANTA_SIGN_PASSWORD_FILE) or not a "
                                   "PKCS#12 file")
        raise ReleaseError(f"QUORVANTA_SIGN_PKCS12: {self.pkcs12}: openssl "
                           f"cannot read it: {last_line(said)}")

    def leaf_certificate(self):
        """The signing certificate in PEM, where it can be read here (not
        from a token)."""
        if self.pkcs12:
            # The certificate that belongs to the key comes first; a file
            # that names no such certificate still signs with its first.
            pem = self.from_pkcs12("-nokeys", "-clcerts") or \
                self.from_pkcs12("-nokeys")
            if b"BEGIN CERTIFICATE" not in pem:
                raise ReleaseError("QUORVANTA_SIGN_PKCS12 holds no "
                                   "certificate")
            return pem
        if isinstance(self.cert, Path):
            data = self.cert.read_bytes()
            form = "PEM" if b"-----BEGIN" in data else "DER"
            done = self.openssl("x509", "-inform", form, data=data)
            if done.returncode != 0:
                raise ReleaseError(f"QUORVANTA_SIGN_CERT: {self.cert}: no "
                                   f"certificate")
            return done.stdout
        return None

    def check_certificate(self):
        pem = self.certificate
        done = self.openssl("x509", "-noout", "-checkend", "0", data=pem)
        if done.returncode != 0:
            end = self.openssl("x509", "-noout", "-enddate", data=pem)
            when = end.stdout.decode().strip().partition("=")[2]
            raise ReleaseError(f"the signing certificate expired on {when}")
        usage = self.openssl("x509", "-noout", "-ext",
                             "extendedKeyUsage,keyUsage", data=pem)
        text = usage.stdout.decode()
        extended = re.search(r"Extended Key Usage:.*\n\s*(.*)", text)
        if not extended or "Code Signing" not in extended.group(1):
            what = extended.group(1).strip() if extended else "none"
            raise ReleaseError(f"the certificate is not for code signing "
                               f"(extended key usage: {what})")
        basic = re.search(r"X509v3 Key Usage:.*\n\s*(.*)", text)
        if basic and "Digital Signature" not in basic.group(1):
            raise ReleaseError(f"the certificate's key usage does not allow "
                               f"signatures ({basic.group(1).strip()})")
        if self.pkcs12:
            key = self.from_pkcs12("-nocerts", "-nodes")
            mine = self.openssl("pkey", "-pubout", data=key).stdout
            theirs = self.openssl("x509", "-noout", "-pubkey",
                                  data=pem).stdout
            if not mine or mine != theirs:
                raise ReleaseError("QUORVANTA_SIGN_PKCS12: the private key "
                                   "does not match the certificate")

    def describe(self):
        if self.pkcs12:
            source = f"the key and certificate in {self.pkcs12}"
        else:
            source = f"the key {self.key} of the PKCS#11 module {self.module}"
        return f"signing the Windows exes with {source}"

    def key_options(self):
        if self.pkcs12:
            options = ["-pkcs12", self.pkcs12]
        else:
            options = ["-pkcs11module", self.module, "-key", self.key]
            options += ["-pkcs11cert", self.cert] if isinstance(self.cert, str) \
                else ["-certs", self.cert]
        options += ["-readpass", self.password_file]
        if self.chain:
            options += ["-ac", self.chain]
        return options

    def sign(self, exe, signed):
        """Signs exe into signed with SHA-256 at SOURCE_DATE_EPOCH, time
        stamped by the first server that answers."""
        base = [osslsigncode(), "sign", *self.key_options(), "-h", "sha256",
                "-n", PROGRAM, "-time", self.time]
        if self.homepage:
            base += ["-i", self.homepage]
        said = ""
        for url in self.timestamp_urls or [None]:
            stamp = ["-ts", url] if url else []
            signed.unlink(missing_ok=True)
            status, said = run([*base, *stamp, "-in", exe, "-out", signed])
            if status == 0 and signed.is_file():
                return
        # What a token, which cannot be asked before signing, reports.
        if "key values mismatch" in said:
            raise ReleaseError("the private key does not match the "
                               "certificate")
        if "PIN incorrect" in said:
            raise ReleaseError("QUORVANTA_SIGN_KEY: the token refused the PIN "
                               "(QUORVANTA_SIGN_PASSWORD_FILE)")
        if "object not found" in said:
            raise ReleaseError("QUORVANTA_SIGN_KEY: no such key on the token")
        if self.timestamp_urls:
            # Whether the key signs at all tells a server that did not
            # answer from a fault of the key.
            signed.unlink(missing_ok=True)
            status, _ = run([*base, "-in", exe, "-out", signed])
            signed.unlink(missing_ok=True)
            if status == 0:
                raise ReleaseError(
                    "no time-stamp server answered (QUORVANTA_TIMESTAMP_URL: "
                    + " ".join(self.timestamp_urls) + ")")
        raise ReleaseError(f"osslsigncode could not sign {exe.name}: "
                           f"{last_line(said)}")


def signing_from(env):
    """The checked signing configuration, or None where no key is
    configured."""
    if not any(env.get(name) for name in SIGNING_KEYS):
        stray = [name for name in SIGNING_SETTINGS if env.get(name)]
        if stray:
            raise ReleaseError(f"{stray[0]} is set, but neither "
                               f"QUORVANTA_SIGN_PKCS12 nor "
                               f"QUORVANTA_SIGN_PKCS11_MODULE: no key to "
                               f"sign with")
        return None
    return Signing(env)


def attach(signature, exe, signed):
    """Attaches the PKCS#7 signature (DER) to exe, into signed, as signing
    it would have. osslsigncode then checks the signature against the
    certificate authorities it knows, which a publisher's own CA is not
    among: that check's status says nothing here, the bytes do."""
    pem = subprocess.run(["openssl", "pkcs7", "-inform", "DER", "-outform",
                          "PEM"], input=signature, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    if pem.returncode != 0:
        raise ReleaseError("no PKCS#7 signature")
    sigin = signed.with_suffix(".pem")
    sigin.write_bytes(pem.stdout)
    signed.unlink(missing_ok=True)
    _, said = run([osslsigncode(), "attach-signature", "-sigin", sigin,
                   "-in", exe, "-out", signed])
    if not signed.is_file():
        raise ReleaseError(f"osslsigncode could not attach it: "
                           f"{last_line(said)}")
    # Only the message digest tells: osslsigncode 2.5 also says MISMATCH of
    # the PE checksum it read before writing the new one.
    if re.search(r"(?m)^Calculated message digest.*MISMATCH", said):
        raise ReleaseError("it is the signature of another exe (its message "
                           "digest is not this exe's)")


def finish_zip(package, signing, signatures, work):
    """Writes the exe's PE checksum and signs it, or attaches its signature
    from the folder signatures, in the zip package; writes the signature
    beside it."""
    with zipfile.ZipFile(package) as archive:
        members = [(info, archive.read(info)) for info in archive.infolist()]
    exes = [i for i, (info, _) in enumerate(members)
            if info.filename.endswith("/quorvanta.exe")]
    if len(exes) != 1:
        raise ReleaseError(f"{package.name} holds no quorvanta.exe")
    info, data = members[exes[0]]
    if signature_of(data) is not None:
        raise ReleaseError(f"{package.name}: quorvanta.exe is signed already")
    data = with_pe_checksum(data)
    p7s = package.with_name(package.name[:-len(".zip")] + ".exe.p7s")
    # A release without a signature for this exe has it unsigned.
    given = Path(signatures) / p7s.name if signatures else None
    if signing or (given and given.is_file()):
        unsigned = work / "unsigned.exe"
        unsigned.write_bytes(data)
        signed = work / "signed.exe"
        if signing:
            signing.sign(unsigned, signed)
            signature = signature_of(signed.read_bytes())
            # The release must be what attaching its signature to the
            # unsigned exe gives, as tools/verify-release does.
            again = work / "attached.exe"
            attach(signature, unsigned, again)
            if again.read_bytes() != signed.read_bytes():
                raise ReleaseError(f"{package.name}: attaching the signature "
                                   f"to the unsigned exe gives other bytes "
                                   f"than signing it")
        else:
            try:
                attach(given.read_bytes(), unsigned, signed)
            except ReleaseError as error:
                raise ReleaseError(f"{given.name}: {error}")
            signature = signature_of(signed.read_bytes())
        data = signed.read_bytes()
        p7s.write_bytes(signature)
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


def finish_zips(folder, signatures=None):
    signing = None if signatures else signing_from(os.environ)
    with tempfile.TemporaryDirectory() as work:
        for package in sorted(Path(folder).glob("quorvanta-*-windows-*.zip")):
            finish_zip(package, signing, signatures, Path(work))


# winget's manifest schema version: 1.10.0 is accepted by every winget
# client in use, and its community repository takes it.
WINGET_MANIFEST_VERSION = "1.10.0"
WINGET_SCHEMA = "https://aka.ms/winget-manifest.{}.{}.schema.json"
NAME = "Quorvanta"
DESCRIPTION = ("Sets a batch variable to the local date and time as "
               "yymmdd-hhnnss, the same on every Windows, whatever its "
               "regional settings.")
LICENSE = "MIT"
# Each zip's target by winget's and Scoop's names for it.
ARCHITECTURES = {"x86_64": ("x64", "64bit"), "i686": ("x86", "32bit"),
                 "arm64": ("arm64", "arm64")}
# A winget identifier's part: up to 32 characters, none of them a dot, a
# blank or one that a file name cannot hold.
IDENTIFIER_PART = r'[^.\s\\/:*?"<>|\x01-\x1f]{1,32}'


class Manifests:
    """The manifest configuration, checked."""

    def __init__(self, env):
        url = env.get("QUORVANTA_RELEASE_URL", "")
        if url_scheme(url) != "https":
            raise ReleaseError(f"QUORVANTA_RELEASE_URL: {url!r} is no https "
                               f"URL: the package managers download over "
                               f"https")
        if not carried_as_written(url):
            raise ReleaseError(
                f"QUORVANTA_RELEASE_URL: {url!r} holds a character that a "
                f"manifest or a URL cannot carry as written (a blank, quote, "
                f"control, non-ASCII, ?, # or $): percent-encode it")
        self.url = url.rstrip("/")
        if "/" not in self.url.partition("://")[2]:
            raise ReleaseError(f"QUORVANTA_RELEASE_URL: {url!r} names no "
                               f"folder of the server's")
        self.parent = self.url.rsplit("/", 1)[0]
        self.publisher = env.get("QUORVANTA_PUBLISHER") or NAME
        if not re.fullmatch(IDENTIFIER_PART, self.publisher):
            raise ReleaseError(f"QUORVANTA_PUBLISHER: {self.publisher!r} "
                               f"cannot start a winget identifier: up to 32 "
                               f"characters, no dot, blank or any of "
                               f"\\/:*?\"<>|")
        self.homepage = env.get("QUORVANTA_HOMEPAGE") or self.parent
        if url_scheme(self.homepage) not in ("http", "https") or \
                not carried_as_written(self.homepage):
            raise ReleaseError(f"QUORVANTA_HOMEPAGE: {self.homepage!r} is no "
                               f"URL a manifest can carry as written")
        self.identifier = f"{self.publisher}.{NAME}"

    def write(self, folder):
        folder = Path(folder)
        sums = {}
        for line in (folder / "SHA256SUMS").read_text().splitlines():
            digest, name = line.split(maxsplit=1)
            sums[name.lstrip("*")] = digest
        zips = {}
        for name in sums:
            match = re.fullmatch(r"quorvanta-(.+)-windows-([a-z0-9_]+)\.zip",
                                 name)
            if match and match.group(2) in ARCHITECTURES:
                zips[match.group(2)] = (name, match.group(1))
        if sorted(zips) != sorted(ARCHITECTURES):
            raise ReleaseError("the manifests need the three Windows zips; "
                               "SHA256SUMS lists " +
                               (", ".join(sorted(zips)) or "none"))
        versions = {version for _, version in zips.values()}
        if len(versions) != 1:
            raise ReleaseError(f"the zips are of several versions: "
                               f"{sorted(versions)}")
        version = versions.pop()
        installers = [
            {"arch": ARCHITECTURES[arch][0], "url": f"{self.url}/{name}",
             "sha256": sums[name].upper(),
             "path": name[:-len(".zip")] + "\\quorvanta.exe"}
            for arch, (name, _) in zips.items()]
        installers.sort(key=lambda i: ["x64", "x86", "arm64"].index(i["arch"]))
        top = folder / "manifests"
        shutil.rmtree(top, ignore_errors=True)
        winget = top / "winget" / "manifests" / self.publisher[0].lower() / \
            self.publisher / NAME / version
        winget.mkdir(parents=True)
        for kind, fields in self.winget_files(version, installers).items():
            suffix = {"version": "", "installer": ".installer",
                      "defaultLocale": ".locale.en-US"}[kind]
            (winget / f"{self.identifier}{suffix}.yaml").write_text(
                yaml_document(kind, fields), encoding="utf-8")
        bucket = top / "scoop" / "bucket"
        bucket.mkdir(parents=True)
        (bucket / "quorvanta.json").write_text(
            json.dumps(self.scoop(version, zips, sums), indent=4) + "\n",
            encoding="utf-8")
        return top

    def winget_files(self, version, installers):
        head = [("PackageIdentifier", self.identifier),
                ("PackageVersion", version)]
        return {
            "version": head + [("DefaultLocale", "en-US")],
            "installer": head + [
                ("InstallerType", "zip"),
                ("Installers", [
                    [("Architecture", i["arch"]),
                     ("NestedInstallerType", "portable"),
                     ("NestedInstallerFiles", [
                         [("RelativeFilePath", i["path"]),
                          ("PortableCommandAlias", "quorvanta")]]),
                     ("InstallerUrl", i["url"]),
                     ("InstallerSha256", i["sha256"])]
                    for i in installers])],
            "defaultLocale": head + [
                ("PackageLocale", "en-US"), ("Publisher", self.publisher),
                ("PackageName", NAME), ("PackageUrl", self.homepage),
                ("License", LICENSE), ("ShortDescription", DESCRIPTION),
                ("Moniker", "quorvanta"),
                ("Tags", ["batch", "cmd", "date", "time", "timestamp"])],
        }

    def scoop(self, version, zips, sums):
        """Scoop's manifest. Its autoupdate names each zip by the release
        URL with $version in place of the version, and reads the hashes
        from that release's SHA256SUMS; checkver finds the versions in the
        listing of the URL's parent folder, newest last."""
        def templated(text):
            return text.replace(version, "$version")
        architecture, autoupdate = {}, {}
        for arch in ("x86_64", "i686", "arm64"):
            name = zips[arch][0]
            scoop_name = ARCHITECTURES[arch][1]
            top = name[:-len(".zip")]
            architecture[scoop_name] = {"url": f"{self.url}/{name}",
                                        "hash": sums[name],
                                        "extract_dir": top}
            autoupdate[scoop_name] = {
                "url": templated(f"{self.url}/{name}"),
                "extract_dir": templated(top)}
        return {
            "version": version,
            "description": DESCRIPTION,
            "homepage": self.homepage,
            "license": LICENSE,
            "architecture": architecture,
            "bin": "quorvanta.exe",
            "checkver": {"url": self.parent + "/",
                         "regex": r'href="(?:[^"]*/)?v?([\d.]+)/?"',
                         "reverse": True},
            "autoupdate": {"architecture": autoupdate,
                           "hash": {"url": "$baseurl/SHA256SUMS"}},
        }


def yaml_scalar(value):
    """value as a YAML scalar: plain where YAML reads it back as this very
    text, else in double quotes (JSON's escapes are YAML's)."""
    plain = re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9 ._/:\\+-]*", value) and \
        not re.fullmatch(r"[-+]?[0-9_.:]*([eE][-+]?[0-9]+)?|0x[0-9a-fA-F]+",
                         value) and \
        value.lower() not in ("y", "n", "yes", "no", "true", "false", "on",
                              "off", "null") and ": " not in value and \
        not value.endswith((" ", ":"))
    return value if plain else json.dumps(value)


def yaml_lines(fields, indent=""):
    """The YAML block of fields, a list of (key, value) pairs whose values
    are text, lists of text or lists of such pairs' lists."""
    lines = []
    for key, value in fields:
        if isinstance(value, str):
            lines.append(f"{indent}{key}: {yaml_scalar(value)}")
            continue
        lines.append(f"{indent}{key}:")
        for item in value:
            if isinstance(item, str):
                lines.append(f"{indent}- {yaml_scalar(item)}")
            else:
                block = yaml_lines(item, indent + "  ")
                lines.append(f"{indent}- {block[0][len(indent) + 2:]}")
                lines += block[1:]
    return lines


def yaml_document(kind, fields):
    """A winget manifest file: the schema line, then the fields."""
    schema = WINGET_SCHEMA.format(kind, WINGET_MANIFEST_VERSION)
    body = yaml_lines(fields + [("ManifestType", kind),
                                ("ManifestVersion", WINGET_MANIFEST_VERSION)])
    return f"# yaml-language-server: $schema={schema}\n\n" + \
        "\n".join(body) + "\n"


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    try:
        if command == "check-signing":
            signing = signing_from(os.environ)
            if signing is None:
                print("note: no signing key (QUORVANTA_SIGN_PKCS12 or "
                      "QUORVANTA_SIGN_PKCS11_MODULE): the Windows exes are "
                      "unsigned")
            else:
                print(signing.describe())
                if not signing.timestamp_urls:
                    print("warning: no time-stamp server "
                          "(QUORVANTA_TIMESTAMP_URL): the signatures stop "
                          "verifying when the certificate expires")
        elif command == "check-manifests":
            if not os.environ.get("QUORVANTA_RELEASE_URL"):
                print("note: no QUORVANTA_RELEASE_URL, the folder the release "
                      "will be downloaded from: no winget or Scoop manifests")
            else:
                Manifests(os.environ)
        elif command == "manifests":
            top = Manifests(os.environ).write(*arguments)
            print(f"winget and Scoop manifests in {top}")
        elif command == "finish-zips":
            finish_zips(*arguments)
        else:
            raise ReleaseError(f"no command {command}")
    except ReleaseError as error:
        print(f"tools/packages: {error}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()

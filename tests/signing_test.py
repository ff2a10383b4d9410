#!/usr/bin/env python3
"""Checks signed releases: tools/release/packages with a signing key, and
tools/release/verify-release.

Usage: signing_test.py [unittest arguments]

Makes a throwaway public key infrastructure with openssl (a root, a
code-signing certificate, a time-stamping one, and the faulty ones the
configuration must refuse) and a time-stamp responder on 127.0.0.1
(openssl ts -reply behind a small HTTP handler); no private key is kept in
the repository. Takes the unsigned release from tests/release_fixture.py,
builds a signed one, checks each exe's signature, checksum, form and a run
under Wine, rebuilds the signed release from a clone at another path, under
another umask, time zone and locale, and checks that tools/release/verify-release
passes on the release and names the file where it differs. Needs pefile
(Debian's python3-pefile), whose PE checksum the exes' is checked against.
"""
import http.server
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import warnings
import zipfile
from pathlib import Path
from unittest import mock

import pefile

from release_fixture import (RELEASE_URL, ROOT, WINDOWS,
                             assert_carried_exes_signed, assert_refused,
                             build_elsewhere, build_packages, differences,
                             exe_files, exes, export_pkcs12, form_check,
                             openssl, scratch,
                             source_date_epoch, unsigned_release,
                             unsigned_release_output, wine_checks, WineRun,
                             zip_name)
from release_fixture import build_env

sys.path.insert(0, str(ROOT / "tools" / "release"))
import release_artifacts  # noqa: E402
import signing  # noqa: E402
import windows_zips  # noqa: E402
from pe_file import PeFile  # noqa: E402
from step_helpers import ReleaseError, run  # noqa: E402

PKI = None
HOMEPAGE = "https://example.org/q"
PASSWORD = "correct horse 7"  # The PKCS#12 files' password, never shown.

CA_CONFIG = """\
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[any]
commonName = supplied
[root]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[intermediate]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[code_signing]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
[server]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
[no_extended_usage]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
[no_digital_signature]
basicConstraints = CA:false
keyUsage = critical, keyEncipherment
extendedKeyUsage = codeSigning
[time_stamping]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
"""

TSA_CONFIG = """\
[tsa]
default_tsa = test_tsa
[test_tsa]
serial = {pki}/tsa-serial
signer_cert = {pki}/tsa.pem
certs = {pki}/root.pem
signer_key = {pki}/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_alg = sha256
"""


def make_pki(folder):
    """A root, and certificates it issued: signer and other (code
    signing), server (TLS server only), plain (no extended key usage at
    all), encipher (code signing, but a key usage for encryption alone),
    expired (code signing, in 2020), tsa (time stamping) and intermediate
    (a CA, which issued the code-signing certificate chained); PKCS#12 files
    of signer, server, plain, encipher, expired and chained under PASSWORD, and mismatch.p12 with the server's key beside the signer's
    certificate."""
    (folder / "ca.cnf").write_text(CA_CONFIG)
    (folder / "index.txt").write_text("")
    (folder / "serial").write_text("01\n")
    (folder / "tsa-serial").write_text("01\n")
    (folder / "password").write_text(PASSWORD + "\n")
    (folder / "wrong-password").write_text("not the password\n")

    def issue(name, extensions, *validity, root=False, issuer="root"):
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt",
                "rsa_keygen_bits:2048", "-out", folder / f"{name}.key")
        openssl("req", "-new", "-key", folder / f"{name}.key", "-subj",
                f"/CN=Quorvanta test {name}", "-out", folder / f"{name}.csr")
        signer = ["-selfsign", "-keyfile", folder / "root.key"] if root else \
            ["-cert", folder / f"{issuer}.pem", "-keyfile",
             folder / f"{issuer}.key"]
        openssl("ca", "-batch", "-config", folder / "ca.cnf", *signer, "-in",
                folder / f"{name}.csr", "-extensions", extensions, *validity,
                "-notext", "-out", folder / f"{name}.pem", cwd=folder)

    issue("root", "root", "-days", "3650", root=True)
    issue("signer", "code_signing", "-days", "365")
    issue("server", "server", "-days", "365")
    issue("plain", "no_extended_usage", "-days", "365")
    issue("encipher", "no_digital_signature", "-days", "365")
    issue("other", "code_signing", "-days", "365")
    issue("expired", "code_signing", "-startdate", "20200101000000Z",
          "-enddate", "20200201000000Z")
    issue("tsa", "time_stamping", "-days", "365")
    issue("intermediate", "intermediate", "-days", "3650")
    issue("chained", "code_signing", "-days", "365", issuer="intermediate")
    for name in ("signer", "server", "plain", "encipher", "expired",
                 "chained"):
        export_pkcs12(folder, name, folder / "password")
    # openssl exports no key beside a certificate it does not match, but
    # takes the certificate as an extra one.
    openssl("pkcs12", "-export", "-inkey", folder / "server.key", "-certfile",
            folder / "signer.pem", "-nocerts", "-passout",
            f"file:{folder / 'password'}", "-out", folder / "mismatch.p12")
    (folder / "tsa.cnf").write_text(TSA_CONFIG.format(pki=folder))


class TimeStampResponder:
    """An RFC 3161 time-stamp server on 127.0.0.1, answering each request
    with openssl ts -reply."""

    def __init__(self, pki):
        responder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                reply = responder.reply(query)
                self.send_response(200 if reply else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.pki = pki
        self.requests = 0
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                      Handler)
        self.url = f"http://127.0.0.1:{self.server.server_port}/"
        self.thread = threading.Thread(target=self.server.serve_forever,
                                       daemon=True)
        self.thread.start()

    def reply(self, query):
        self.requests += 1
        with tempfile.TemporaryDirectory() as work:
            Path(work, "query.tsq").write_bytes(query)
            done = subprocess.run(
                ["openssl", "ts", "-reply", "-config",
                 str(self.pki / "tsa.cnf"), "-queryfile", "query.tsq", "-out",
                 "reply.tsr"], cwd=work, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            return Path(work, "reply.tsr").read_bytes() \
                if done.returncode == 0 else b""

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def unused_port():
    """A port on 127.0.0.1 that nothing listens on."""
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def signing_env(p12="signer.p12", password="password", **extra):
    return {"QUORVANTA_SIGN_PKCS12": str(PKI / p12),
            "QUORVANTA_SIGN_PASSWORD_FILE": str(PKI / password), **extra}


def verify(exe_path, *options):
    """osslsigncode verify of the exe against the test root; its status
    and lines. It can end with status 0 while a line says that a part
    failed, so both count."""
    return run([signing.osslsigncode(), "verify", "-CAfile",
                PKI / "root.pem", *options, "-in", exe_path])


def setUpModule():
    global PKI
    PKI = scratch("pki")
    PKI.mkdir()
    make_pki(PKI)


SIGNED = []


# The signed release's configuration but for the key: its homepage, and
# the release URL, so that it has its manifests, as a published one does.
PUBLISHED = {"QUORVANTA_HOMEPAGE": HOMEPAGE,
             "QUORVANTA_RELEASE_URL": RELEASE_URL}


def signed_release():
    """The release signed with the signer's PKCS#12 file, naming HOMEPAGE,
    with no time stamp, and with its manifests for RELEASE_URL: built once,
    read by several tests, changed by none."""
    if not SIGNED:
        SIGNED.append(build_packages(scratch("signed"),
                                     signing_env(**PUBLISHED)))
    return SIGNED[0]


def sign_directly(env, data, work):
    """The exe data signed as tools/release/packages signs it with the signing
    configuration env, by tools/release/signing.py itself, without a build."""
    configured = signing.signing_from(
        dict(env, SOURCE_DATE_EPOCH=str(source_date_epoch())))
    unsigned, signed = work / "unsigned.exe", work / "signed.exe"
    unsigned.write_bytes(data)
    configured.sign(unsigned, signed)
    return signed


def arguments_when_signing(test, env, data):
    """Signs the exe data directly with the signing configuration env, with
    shims of openssl and osslsigncode first on PATH that record each
    argument they are given and run the real tool; returns the recorded
    (tool, argument) pairs, and checks that both tools were run."""
    work = scratch("shims")
    shims = work / "bin"
    shims.mkdir(parents=True)
    log = work / "arguments"
    for tool in ("openssl", "osslsigncode"):
        shim = shims / tool
        shim.write_text(
            "#!/bin/sh\n"
            f'for argument in "$@"; do printf "{tool} %s\\n" "$argument"; '
            f"done >>{shlex.quote(str(log))}\n"
            f'exec {shlex.quote(shutil.which(tool))} "$@"\n')
        shim.chmod(0o755)
    with mock.patch.dict(os.environ,
                         PATH=f"{shims}{os.pathsep}{os.environ['PATH']}"):
        sign_directly(env, data, work)
    recorded = [line.split(" ", 1) for line in
                (log.read_text() if log.exists() else "").splitlines()]
    test.assertEqual({"openssl", "osslsigncode"},
                     {tool for tool, _ in recorded})
    return recorded


class CommandLines(unittest.TestCase):
    def test_the_password_is_on_no_command_line(self):
        # What any user on the machine reads in the process list; a
        # failure names the tool, not the password.
        recorded = arguments_when_signing(
            self, signing_env(), exes(unsigned_release())["x86_64"])
        self.assertEqual([], [tool for tool, argument in recorded
                              if PASSWORD in argument])


class SignedRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.unsigned = unsigned_release()
        cls.signed, cls.status, cls.said, _ = signed_release()

    def setUp(self):
        self.assertEqual(0, self.status, self.said)

    def exe_files(self):
        """Each target's signed exe, written out."""
        paths = exe_files(self.signed)
        self.assertEqual(sorted(WINDOWS), sorted(paths))
        return paths

    def test_without_a_key_a_line_says_unsigned_and_no_signatures(self):
        self.assertIn("note: no signing key (QUORVANTA_SIGN_PKCS12 or "
                      "QUORVANTA_SIGN_PKCS11_MODULE): the Windows exes are "
                      "unsigned", unsigned_release_output().splitlines())
        self.assertEqual([], list(self.unsigned.glob("*.p7s")))
        for arch, data in exes(self.unsigned).items():
            with self.subTest(arch=arch):
                self.assertIsNone(PeFile(data).signature())

    def test_manifests_name_the_signed_zips(self):
        # Written once the zips are signed: their hashes are the signed
        # zips', which differ from the unsigned ones'.
        self.assertNotIn("note: no QUORVANTA_RELEASE_URL", self.said)
        scoop = json.loads((self.signed / "manifests" / "scoop" / "bucket" /
                            "quorvanta.json").read_text())
        sums = dict(reversed(line.split()) for line in
                    (self.signed / "SHA256SUMS").read_text().splitlines())
        unsigned = (self.unsigned / "SHA256SUMS").read_text()
        for entry in scoop["architecture"].values():
            with self.subTest(url=entry["url"]):
                name = entry["url"].rsplit("/", 1)[1]
                self.assertEqual(sums[name], entry["hash"])
                self.assertNotIn(entry["hash"], unsigned)

    def test_signed_build_warns_of_no_time_stamp(self):
        self.assertIn("warning: no time-stamp server", self.said)

    def test_every_exe_verifies_against_the_test_root(self):
        for arch, path in self.exe_files().items():
            with self.subTest(arch=arch):
                status, said = verify(path)
                self.assertEqual(0, status, said)
                self.assertIn("Signature verification: ok", said.splitlines())
                self.assertNotIn("failed", said)
                self.assertIn("\tText description: quorvanta", said)
                self.assertIn(f"\tURL description: {HOMEPAGE}", said)
                self.assertIn("Message digest algorithm  : SHA256", said)
                # Signed at the release's time, SOURCE_DATE_EPOCH.
                when = subprocess.run(
                    ["date", "-u", "-d",
                     f"@{source_date_epoch()}",
                     "+%b %e %H:%M:%S %Y"],
                    stdout=subprocess.PIPE, text=True).stdout.strip()
                self.assertIn(f"\tSigning time: {when} GMT", said)

    def test_signatures_beside_the_zips_are_the_exes_and_summed(self):
        sums = (self.signed / "SHA256SUMS").read_text()
        for arch, data in exes(self.signed).items():
            with self.subTest(arch=arch):
                p7s = next(self.signed.glob(f"*-windows-{arch}.exe.p7s"))
                self.assertEqual(PeFile(data).signature(), p7s.read_bytes())
                self.assertRegex(sums, rf"(?m)^[0-9a-f]{{64}}  {p7s.name}$")

    def test_chocolatey_package_holds_the_signed_exe(self):
        assert_carried_exes_signed(self, self.signed)

    def test_signed_exe_passes_the_form_check(self):
        version, _ = zip_name(next(self.signed.glob("*-windows-*.zip")).name)
        for arch, path in self.exe_files().items():
            with self.subTest(arch=arch):
                status, said = form_check(path, arch, version)
                self.assertEqual(0, status, said)

    def test_signed_exe_runs_under_wine(self):
        wine_run = WineRun(scratch("wine"))
        for arch, path in self.exe_files().items():
            with self.subTest(arch=arch):
                wine_checks(self, wine_run, arch, path)

    def test_removing_the_signature_gives_the_unsigned_exe(self):
        unsigned = exes(self.unsigned)
        for arch, path in self.exe_files().items():
            with self.subTest(arch=arch):
                removed = path.with_suffix(".removed")
                status, said = run([signing.osslsigncode(),
                                    "remove-signature", "-in", path, "-out",
                                    removed])
                self.assertEqual(0, status, said)
                self.assertTrue(removed.read_bytes() == unsigned[arch],
                                f"{arch}: the exe without its signature "
                                f"differs from the unsigned one")

    def test_exes_hold_their_pe_checksum(self):
        # The checksum as pefile computes it, which the image loader and
        # signing tools compute alike.
        for kind, folder in (("unsigned", self.unsigned),
                             ("signed", self.signed)):
            for arch, data in exes(folder).items():
                with self.subTest(exe=kind, arch=arch):
                    expected = pefile.PE(data=data, fast_load=True) \
                        .generate_checksum()
                    self.assertNotEqual(0, expected)
                    self.assertEqual(expected, PeFile(data).checksum)

    def verify_release(self, folder):
        return run([ROOT / "tools" / "release" / "verify-release", folder])

    def copy_of_release(self):
        copy = scratch("release")
        shutil.copytree(self.signed, copy)
        return copy

    def test_verify_release_passes_on_the_signed_release(self):
        # A published release has its manifests, which the rebuild does
        # not write (they name where the release is, not what it is built
        # from): they are not compared.
        self.assertTrue((self.signed / "manifests").is_dir())
        status, said = self.verify_release(self.signed)
        self.assertEqual(0, status, said)
        self.assertIn("the release is this checkout's build", said)
        self.assertEqual(3, len(re.findall(r"(?m)^same: .*\.exe\.p7s ",
                                           said)), said)
        self.assertNotIn("manifests", said)

    def test_verify_release_names_an_exe_that_differs_by_one_byte(self):
        release = self.copy_of_release()
        package = next(release.glob("*-windows-x86_64.zip"))
        with zipfile.ZipFile(package) as archive:
            members = [(i, archive.read(i)) for i in archive.infolist()]
        with zipfile.ZipFile(package, "w") as archive:
            for info, data in members:
                if info.filename.endswith("quorvanta.exe"):
                    # A byte of the DOS stub's text.
                    data = data[:100] + bytes([data[100] ^ 1]) + data[101:]
                archive.writestr(info, data)
        # The checksums agree with the changed zip, as they would in a
        # release made from other sources.
        subprocess.run("sha256sum quorvanta[-_]* >SHA256SUMS", shell=True,
                       cwd=release, check=True)
        status, said = self.verify_release(release)
        self.assertEqual(1, status, said)
        self.assertIn(f"{package.name} differs:", said)
        self.assertRegex(said, r"quorvanta\.exe differs from byte 100 ")

    def test_verify_release_names_a_signature_file_that_differs(self):
        # Bytes after the signature leave the exe it gives the same, and
        # SHA256SUMS as published: only the file itself tells, and the
        # rebuild refuses it before it builds anything.
        release = self.copy_of_release()
        p7s = next(release.glob("*-windows-x86_64.exe.p7s"))
        p7s.write_bytes(p7s.read_bytes() + b"\0\0\0\0")
        status, said = self.verify_release(release)
        self.assertEqual(1, status, said)
        self.assertIn(f"tools/release/packages: {p7s.name}: 4 bytes after the "
                      f"signature", said)
        self.assertNotIn("== musl", said)

    def test_verify_release_names_the_signature_of_another_exe(self):
        release = self.copy_of_release()
        wrong = next(release.glob("*-windows-x86_64.exe.p7s"))
        shutil.copy(next(release.glob("*-windows-i686.exe.p7s")), wrong)
        status, said = self.verify_release(release)
        self.assertEqual(1, status, said)
        self.assertIn(f"{wrong.name}: it is the signature of another exe",
                      said)


class AttachedSignatures(unittest.TestCase):
    def test_a_signature_file_that_no_build_can_use_is_refused(self):
        # Checked before anything is built, by the rule alone.
        good = next(Path(signed_release().folder).glob(
            "*-windows-x86_64.exe.p7s")).read_bytes()
        name = "quorvanta-1.0.0-windows-x86_64.exe.p7s"
        cases = [
            ("bytes after the signature", good + b"\0\0\0",
             rf"{re.escape(name)}: 3 bytes after the signature$"),
            ("cut short", good[:-1], rf"{re.escape(name)}: no PKCS#7"),
            ("no PKCS#7", b"\x30\x03abc", rf"{re.escape(name)}: no PKCS#7"),
            ("empty", b"", rf"{re.escape(name)}: no PKCS#7"),
        ]
        for case, data, message in cases:
            with self.subTest(case=case):
                folder = scratch("signatures")
                folder.mkdir()
                (folder / name).write_bytes(data)
                with self.assertRaisesRegex(ReleaseError, message):
                    windows_zips.check_signatures(folder)
        folder = scratch("signatures")
        folder.mkdir()
        (folder / name).write_bytes(good)
        self.assertEqual(
            [f"attaching the signatures in {folder} to the Windows exes"],
            windows_zips.check_signatures(folder))
        with self.assertRaisesRegex(ReleaseError, r"/nowhere: no such "
                                    r"folder$"):
            windows_zips.check_signatures(folder / "nowhere")


class SignedElsewhere(unittest.TestCase):
    def test_signed_build_from_another_folder_gives_the_same_bytes(self):
        first, status, said, _ = signed_release()
        self.assertEqual(0, status, said)
        second, status, said, clone = build_elsewhere(
            "signed-elsewhere", signing_env(**PUBLISHED))
        self.assertEqual(0, status, said)
        self.assertEqual([], [p.name for p in first.glob("*.p7s")
                              if not (second / p.name).is_file()])
        self.assertEqual("", differences(first, second))
        # And anyone with a clone checks the release against its source.
        status, said = run([clone / "tools" / "release" / "verify-release",
                            first])
        self.assertEqual(0, status, said)
        self.assertIn("the release is this checkout's build", said)


class Chain(unittest.TestCase):
    def test_intermediate_certificates_are_included(self):
        """A certificate issued by an intermediate CA verifies against the
        root only where the signature carries the intermediate one."""
        data = exes(unsigned_release())["x86_64"]
        for chain in (True, False):
            with self.subTest(chain=chain):
                extra = {"QUORVANTA_SIGN_CHAIN": str(PKI / "intermediate.pem")} \
                    if chain else {}
                work = scratch(f"chain-{chain}")
                work.mkdir()
                signed = sign_directly(signing_env(p12="chained.p12", **extra),
                                       data, work)
                status, said = verify(signed)
                if chain:
                    self.assertEqual(0, status, said)
                    self.assertIn("Signature verification: ok",
                                  said.splitlines())
                else:
                    self.assertIn("Signature verification: failed",
                                  said.splitlines())


class FinishZip(unittest.TestCase):
    """The step that finishes a Windows zip, on zips that no build of this
    work tree makes: each refused with its one line, the zip left as it
    was."""

    def test_a_zip_it_cannot_finish_is_refused_and_left_as_it_was(self):
        unsigned = exes(unsigned_release())["x86_64"]
        work = scratch("finish")
        work.mkdir()
        signed = sign_directly(signing_env(), unsigned, work).read_bytes()
        artifact = release_artifacts.artifact_of(
            "quorvanta-1.0.0-windows-x86_64.zip")
        exe = artifact.signed
        cases = [
            ("a signed exe", [(exe, signed)],
             r": quorvanta\.exe is signed already$"),
            ("two exes", [(exe, unsigned), (exe, unsigned)],
             rf" holds 2 files named {re.escape(exe)}, not one$"),
            ("the exe in another folder",
             [(exe.replace("/", "/bin/"), unsigned)],
             rf" holds no {re.escape(exe)}$"),
        ]
        for case, members, message in cases:
            with self.subTest(case=case):
                folder = scratch("zip")
                folder.mkdir()
                package = folder / artifact.file
                with zipfile.ZipFile(package, "w") as archive, \
                        warnings.catch_warnings():
                    # A zip may hold two members of one name, and says so.
                    warnings.simplefilter("ignore")
                    for name, data in members:
                        archive.writestr(name, data)
                before = package.read_bytes()
                with self.assertRaisesRegex(
                        ReleaseError, f"^{re.escape(package.name)}{message}"):
                    windows_zips.finish_zip(package, artifact,
                                            windows_zips.Unsigned(), work)
                self.assertTrue(before == package.read_bytes(), case)
                self.assertEqual([package.name],
                                 [p.name for p in folder.iterdir()])


class TimeStamps(unittest.TestCase):
    """A release signed with a time stamp, from the second of two servers,
    and with no release URL."""

    @classmethod
    def setUpClass(cls):
        cls.responder = TimeStampResponder(PKI)
        down = f"http://127.0.0.1:{unused_port()}/"
        cls.build = build_packages(scratch("stamped"), signing_env(
            QUORVANTA_TIMESTAMP_URL=f"{down} {cls.responder.url}"))

    @classmethod
    def tearDownClass(cls):
        cls.responder.stop()

    def test_without_a_release_url_a_line_says_no_manifests(self):
        folder, status, said, _ = self.build
        self.assertEqual(0, status, said)
        self.assertIn("note: no QUORVANTA_RELEASE_URL", said)
        self.assertFalse((folder / "manifests").exists())

    def test_time_stamp_from_the_first_server_that_answers(self):
        folder, status, said, _ = self.build
        self.assertEqual(0, status, said)
        self.assertNotIn("warning: no time-stamp server", said)
        self.assertEqual(len(WINDOWS), self.responder.requests)
        for arch, path in exe_files(folder).items():
            with self.subTest(arch=arch):
                status, said = verify(path, "-TSA-CAfile", PKI / "root.pem")
                self.assertEqual(0, status, said)
                lines = said.splitlines()
                self.assertIn("Timestamp Server Signature verification: ok",
                              lines)
                self.assertIn("Signature verification: ok", lines)
                self.assertNotIn("failed", said)


class BadConfiguration(unittest.TestCase):
    """Each fault gets one line naming it and status 1, and leaves the
    folder's earlier release as it was: no signed zip, .p7s or SHA256SUMS
    mixed into it."""

    def test_bad_configuration_is_named_and_changes_nothing(self):
        earlier = unsigned_release()
        down = f"http://127.0.0.1:{unused_port()}/"
        cases = [
            ("missing file", signing_env(p12="no-such.p12"),
             r"QUORVANTA_SIGN_PKCS12: .*/no-such\.p12: no such file"),
            ("missing password file", signing_env(password="no-such"),
             r"QUORVANTA_SIGN_PASSWORD_FILE: .*/no-such: no such file"),
            ("wrong password", signing_env(password="wrong-password"),
             r"QUORVANTA_SIGN_PKCS12: wrong password"),
            ("not for code signing", signing_env(p12="server.p12"),
             r"the certificate is not for code signing \(extended key usage:"
             r" TLS Web Server Authentication\)"),
            ("no extended key usage", signing_env(p12="plain.p12"),
             r"the certificate is not for code signing \(extended key usage:"
             r" none\)"),
            ("key usage without digitalSignature",
             signing_env(p12="encipher.p12"),
             r"the certificate's key usage does not allow signatures \(Key "
             r"Encipherment\)"),
            ("expired", signing_env(p12="expired.p12"),
             r"the signing certificate expired on Feb  1 00:00:00 2020 GMT"),
            ("key of another certificate", signing_env(p12="mismatch.p12"),
             r"QUORVANTA_SIGN_PKCS12: the private key does not match the "
             r"certificate"),
            ("time-stamp server down",
             signing_env(QUORVANTA_TIMESTAMP_URL=down),
             rf"no time-stamp server answered \(QUORVANTA_TIMESTAMP_URL: "
             rf"{re.escape(down)}\)"),
        ]
        for case, env, message in cases:
            with self.subTest(case=case):
                assert_refused(self, earlier, env, message,
                               (PASSWORD, "not the password"))


class PinInUri(unittest.TestCase):
    """The PIN given in a pkcs11: URI would go on osslsigncode's command
    line: refused wherever in the URI it stands, before anything is
    signed."""

    def test_a_pin_anywhere_in_a_uri_is_refused(self):
        object_uri = "pkcs11:token=t;object=signer;type=private"
        cases = [
            ("right after the scheme", "QUORVANTA_SIGN_KEY",
             "pkcs11:pin-value=1234;token=t;object=signer", True),
            ("after an attribute", "QUORVANTA_SIGN_KEY",
             f"{object_uri};pin-value=1234", True),
            ("in the query", "QUORVANTA_SIGN_KEY",
             f"{object_uri}?pin-value=1234", True),
            ("later in the query", "QUORVANTA_SIGN_KEY",
             f"{object_uri}?module-name=softhsm2&pin-value=1234", True),
            ("in capitals", "QUORVANTA_SIGN_KEY",
             "PKCS11:PIN-VALUE=1234;object=signer", True),
            ("in the certificate's URI", "QUORVANTA_SIGN_CERT",
             "pkcs11:pin-value=1234;object=signer;type=cert", True),
            ("the PIN's file named instead", "QUORVANTA_SIGN_KEY",
             f"{object_uri}?pin-source=file:/run/pin", False),
            ("an object of that name", "QUORVANTA_SIGN_KEY",
             "pkcs11:token=t;object=pin-value%3D1;type=private", False),
        ]
        for case, name, uri, refused in cases:
            with self.subTest(case=case):
                if refused:
                    with self.assertRaisesRegex(
                            ReleaseError, rf"^{name} holds the PIN "
                            rf"\(pin-value\)") as raised:
                        signing.refuse_pin_in_uris({name: uri})
                    self.assertNotIn("1234", str(raised.exception))
                else:
                    signing.refuse_pin_in_uris({name: uri})


class SignExes(unittest.TestCase):
    """tools/release/run_step.py sign-exes, the signing away from the build
    of the release workflow's token route, refuses a folder that gives it
    no exe to sign: a route that signed nothing would pass on unsigned
    exes."""

    def test_a_folder_without_an_exe_is_refused(self):
        cases = [("empty", []), ("no exe but a signature", ["a.exe.p7s"]),
                 ("an exe in a folder below", ["inner/a.exe"])]
        for case, files in cases:
            with self.subTest(case=case):
                work = scratch("sign-exes")
                unsigned, signed = work / "unsigned", work / "signed"
                unsigned.mkdir(parents=True)
                for name in files:
                    (unsigned / name).parent.mkdir(exist_ok=True)
                    (unsigned / name).write_bytes(b"MZ")
                status, said = run(
                    [sys.executable, ROOT / "tools" / "release" /
                     "run_step.py", "sign-exes", unsigned, signed],
                    env=build_env(signing_env(
                        SOURCE_DATE_EPOCH=str(source_date_epoch()))))
                self.assertEqual(
                    (1, f"tools/release/run_step.py sign-exes: {unsigned}: "
                        f"no .exe to sign\n"), (status, said))
                self.assertEqual([], list(signed.glob("*")))


# Debian's software token (softhsm2) and OpenSSL's PKCS#11 engine
# (libengine-pkcs11-openssl), through which osslsigncode signs with a token.
SOFTHSM_MODULE = Path("/usr/lib/softhsm/libsofthsm2.so")
# Long enough that no path or time on a command line holds it by chance.
TOKEN_PIN = "48213579"


def token_missing():
    """Why no software token can stand in for a hardware one here, or
    ""."""
    if not SOFTHSM_MODULE.is_file() or not shutil.which("softhsm2-util"):
        return "no software token (Debian package softhsm2)"
    if subprocess.run(["openssl", "engine", "pkcs11", "-t"],
                      stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        return "no PKCS#11 engine for OpenSSL (Debian package " \
               "libengine-pkcs11-openssl)"
    return ""


class Token(unittest.TestCase):
    """Signing with a key on a token through its PKCS#11 module: a software
    token holding the signer's key, so that it must sign exactly as the
    PKCS#12 file does."""

    @classmethod
    def setUpClass(cls):
        why = token_missing()
        if why:
            raise unittest.SkipTest(why)
        hsm = scratch("token")
        (hsm / "objects").mkdir(parents=True)
        (hsm / "softhsm2.conf").write_text(
            f"directories.tokendir = {hsm / 'objects'}\n"
            "objectstore.backend = file\nlog.level = ERROR\n")
        cls.env = {"SOFTHSM2_CONF": str(hsm / "softhsm2.conf")}
        (hsm / "pin").write_text(TOKEN_PIN + "\n")
        (hsm / "wrong-pin").write_text("0000\n")
        token = dict(os.environ, **cls.env)
        subprocess.run(["softhsm2-util", "--init-token", "--free", "--label",
                        "quorvanta-test", "--pin", TOKEN_PIN, "--so-pin",
                        "99887766"], env=token, check=True,
                       stdout=subprocess.DEVNULL)
        openssl("pkcs8", "-topk8", "-nocrypt", "-in", PKI / "signer.key",
                "-out", hsm / "signer.pk8")
        subprocess.run(["softhsm2-util", "--import", str(hsm / "signer.pk8"),
                        "--token", "quorvanta-test", "--label", "signer",
                        "--id", "01", "--pin", TOKEN_PIN], env=token,
                       check=True, stdout=subprocess.DEVNULL)
        (hsm / "signer.pk8").unlink()
        cls.hsm = hsm

    def token_env(self, key="signer", cert="signer.pem", pin="pin"):
        return dict(self.env, **PUBLISHED,
                    QUORVANTA_SIGN_PKCS11_MODULE=str(SOFTHSM_MODULE),
                    QUORVANTA_SIGN_KEY="pkcs11:token=quorvanta-test;"
                                       f"object={key};type=private",
                    QUORVANTA_SIGN_CERT=str(PKI / cert),
                    QUORVANTA_SIGN_PASSWORD_FILE=str(self.hsm / pin))

    def test_token_signs_as_the_pkcs12_file_does(self):
        from_file, status, said, _ = signed_release()
        self.assertEqual(0, status, said)
        from_token, status, said, _ = build_packages(
            scratch("from-token"), self.token_env())
        self.assertEqual(0, status, said)
        self.assertIn("of the PKCS#11 module", said)
        self.assertEqual(len(WINDOWS),
                         len(list(from_token.glob("*.exe.p7s"))))
        self.assertEqual("", differences(from_file, from_token))

    def test_token_faults_are_named(self):
        # What only the token can tell shows while signing, which
        # tools/release/signing.py does alike for every exe.
        data = exes(unsigned_release())["x86_64"]
        cases = [
            ("wrong PIN", self.token_env(pin="wrong-pin"),
             r"QUORVANTA_SIGN_KEY: the token refused the PIN"),
            ("no such key", self.token_env(key="nobody"),
             r"QUORVANTA_SIGN_KEY: no such key on the token"),
            ("certificate of another key", self.token_env(cert="other.pem"),
             r"the private key does not match the certificate"),
            ("no certificate", dict(self.token_env(), QUORVANTA_SIGN_CERT=""),
             r"QUORVANTA_SIGN_CERT is not set"),
            ("the PIN in the key's URI",
             self.token_env(key=f"signer;pin-value={TOKEN_PIN}"),
             r"QUORVANTA_SIGN_KEY holds the PIN \(pin-value\): give it in "
             r"QUORVANTA_SIGN_PASSWORD_FILE alone$"),
        ]
        for case, env, message in cases:
            with self.subTest(case=case), \
                    mock.patch.dict(os.environ, self.env):
                work = scratch("token")
                work.mkdir()
                with self.assertRaisesRegex(ReleaseError, "^" + message) as \
                        raised:
                    sign_directly(env, data, work)
                self.assertNotIn(TOKEN_PIN, str(raised.exception))

    def test_the_pin_is_on_no_command_line(self):
        with mock.patch.dict(os.environ, self.env):
            recorded = arguments_when_signing(
                self, self.token_env(), exes(unsigned_release())["x86_64"])
        self.assertEqual([], [tool for tool, argument in recorded
                              if TOKEN_PIN in argument])

    def workflow_route(self, **given):
        """Runs tools/ci/sign-with-token, the release workflow's token
        route, as the workflow does (the secrets in its environment, the
        token's configuration given as a cloud HSM's is), on the unsigned
        release's exes, with shims of openssl and osslsigncode first on
        PATH that record each argument and their environment. Returns the
        status, the standard error, the folder of signed exes and what the
        shims recorded."""
        work = scratch("workflow-route")
        unsigned, signed = work / "unsigned", work / "signed"
        unsigned.mkdir(parents=True)
        for arch, data in exes(unsigned_release()).items():
            (unsigned / f"quorvanta-{arch}.exe").write_bytes(data)
        shims, log = work / "bin", work / "recorded"
        shims.mkdir()
        for tool in ("openssl", "osslsigncode"):
            shim = shims / tool
            shim.write_text(
                "#!/bin/sh\n"
                f'for argument in "$@"; do printf "{tool} %s\\n" '
                f'"$argument"; done >>{shlex.quote(str(log))}\n'
                f"env | sed 's/^/{tool} environment /' "
                f">>{shlex.quote(str(log))}\n"
                f'exec {shlex.quote(shutil.which(tool))} "$@"\n')
            shim.chmod(0o755)
        env = build_env()
        env.update(PATH=f"{shims}{os.pathsep}{os.environ['PATH']}",
                   MODULE=str(SOFTHSM_MODULE),
                   KEY="pkcs11:token=quorvanta-test;object=signer;"
                       "type=private",
                   CERT=(PKI / "signer.pem").read_text(), PIN=TOKEN_PIN,
                   MODULE_CONFIG=(self.hsm / "softhsm2.conf").read_text(),
                   MODULE_CONFIG_VARIABLE="SOFTHSM2_CONF",
                   SOURCE_DATE_EPOCH=str(source_date_epoch()),
                   RUNNER_TEMP=str(work))
        env.update(given)
        env.pop("SOFTHSM2_CONF", None)
        done = subprocess.run(
            [str(ROOT / "tools" / "ci" / "sign-with-token"), str(unsigned),
             str(signed)], env=env, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        self.assertEqual([], list(work.glob("signing.*")),
                         "the secrets' files are left behind")
        recorded = log.read_text() if log.exists() else ""
        return done.returncode, done.stderr, signed, recorded

    def test_workflow_token_route_signs_each_exe(self):
        status, said, signed, recorded = self.workflow_route()
        self.assertEqual(0, status, said)
        self.assertEqual(sorted(f"quorvanta-{arch}.exe" for arch in WINDOWS),
                         sorted(p.name for p in signed.iterdir()))
        for path in sorted(signed.iterdir()):
            with self.subTest(exe=path.name):
                status, said = verify(path)
                self.assertEqual(0, status, said)
                self.assertIn("Signature verification: ok", said.splitlines())
                self.assertNotIn("failed", said)
        self.assertIn("osslsigncode -readpass", recorded)

    def test_workflow_token_route_puts_the_pin_on_no_command_line(self):
        # Nor in the environment of the programs that sign: the PIN goes
        # from its file to osslsigncode alone.
        status, said, _, recorded = self.workflow_route()
        self.assertEqual(0, status, said)
        self.assertEqual({"openssl", "osslsigncode"},
                         {line.split(" ", 1)[0]
                          for line in recorded.splitlines()
                          if line.split(" ", 1)[0] in ("openssl",
                                                       "osslsigncode")})
        self.assertEqual([], [line for line in recorded.splitlines()
                              if TOKEN_PIN in line])

    def test_workflow_token_route_refusals_are_one_line(self):
        key = "pkcs11:token=quorvanta-test;object=signer;type=private"
        cases = [
            ("the PIN in the key's URI",
             {"KEY": f"{key};pin-value={TOKEN_PIN}"},
             r"tools/release/run_step.py sign-exes: QUORVANTA_SIGN_KEY holds "
             r"the PIN \(pin-value\)"),
            ("the PIN in the key's URI's query",
             {"KEY": f"{key}?pin-value={TOKEN_PIN}"},
             r"tools/release/run_step.py sign-exes: QUORVANTA_SIGN_KEY holds "
             r"the PIN \(pin-value\)"),
            ("no pkcs11: URI", {"KEY": "signer"},
             r"tools/release/run_step.py sign-exes: QUORVANTA_SIGN_KEY must "
             r"be the key's pkcs11: URI"),
            ("a module configuration without its variable",
             {"MODULE_CONFIG_VARIABLE": ""},
             r"tools/ci/sign-with-token: MODULE_CONFIG is set: name the "
             r"module's variable"),
            ("no module", {"MODULE": ""},
             r"tools/release/run_step.py sign-exes: QUORVANTA_SIGN_KEY is "
             r"set, but neither QUORVANTA_SIGN_PKCS12 nor "
             r"QUORVANTA_SIGN_PKCS11_MODULE"),
        ]
        for case, given, message in cases:
            with self.subTest(case=case):
                status, said, signed, recorded = self.workflow_route(**given)
                self.assertEqual(1, status, said)
                self.assertEqual(1, len(said.splitlines()), said)
                self.assertRegex(said, "^" + message)
                self.assertNotIn(TOKEN_PIN, said + recorded)
                self.assertEqual([], list(signed.glob("*.exe")))

    def test_token_fault_changes_nothing(self):
        assert_refused(self, unsigned_release(),
                       self.token_env(pin="wrong-pin"),
                       r"QUORVANTA_SIGN_KEY: the token refused the PIN",
                       (TOKEN_PIN,))


if __name__ == "__main__":
    unittest.main(verbosity=2)

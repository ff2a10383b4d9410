#!/usr/bin/env python3
"""Checks a release whose exes a signer other than tools/release/packages signed:
tools/release/packages --unsigned-exes, which writes the exes for the signer, and
--signed-exes, which builds the release from the exes it hands back.

Usage: signer_test.py [unittest arguments]

Stands in for the signer with osslsigncode and settings of its own: a
throwaway root and two code-signing certificates that openssl makes, a
signing time of its own, page hashes, and a second signature nested in the
first; for the i686 exe it writes no PE checksum, as a signer that sums
otherwise. Checks the release's exes (their signature, osslsigncode's
verification against that root, a run under Wine), tools/release/verify-release
from a clone at another path, and that exes which are not this build's,
signed, are refused; with no build, that every signing setting is refused
beside either option and that a certificate table outside the file is.
Takes the unsigned release and the Wine loaders from
tests/release_fixture.py.
"""
import re
import shutil
import struct
import subprocess
import sys
import unittest

from release_fixture import (ROOT, WINDOWS, assert_carried_exes_signed,
                             assert_refused, build_env,
                             clone_work_tree, code_signing_certificates,
                             exe_files, exes, run_tool, scratch,
                             unsigned_release, wine_checks, WineRun, zip_name)

sys.path.insert(0, str(ROOT / "tools" / "release"))
import signed_exes  # noqa: E402
from pe_file import SECURITY_DIRECTORY, PeError, PeFile  # noqa: E402
from step_helpers import ReleaseError  # noqa: E402

PKI = None
# The signer's own signing time, not the release's: 2023-11-14 22:13:20.
SIGNING_TIME = 1700000000
SIGNED_TIME_TEXT = "Nov 14 22:13:20 2023 GMT"
# The target whose signer writes no PE checksum.
UNSUMMED = "i686"

def make_pki(folder):
    """The signer's root, and first and second, code-signing certificates it
    issued, with their keys."""
    code_signing_certificates(folder, ("first", "second"), "Signer test")


def sign(unsigned, signed):
    """Signs as the test's signer: SHA-256 with page hashes by the first
    certificate at SIGNING_TIME, then a SHA-384 signature by the second,
    nested in the first."""
    first = signed.with_name(signed.name + ".first")
    for options, source, target in (
            (["-certs", PKI / "first.pem", "-key", PKI / "first.key", "-h",
              "sha256", "-ph", "-n", "signer test", "-time", SIGNING_TIME],
             unsigned, first),
            (["-certs", PKI / "second.pem", "-key", PKI / "second.key", "-h",
              "sha384", "-nest", "-time", SIGNING_TIME + 60], first, signed)):
        status, said = run_tool(["osslsigncode", "sign", *options, "-in",
                                 source, "-out", target])
        if status != 0:
            raise RuntimeError(f"osslsigncode could not sign {source}:\n"
                               f"{said}")
    first.unlink()


def packages(*args):
    """tools/release/packages with args and no release configuration; its
    status and output."""
    return run_tool([ROOT / "tools" / "release" / "packages", *args],
                    env=build_env())


def without_checksum(data):
    """The exe's bytes with its PE checksum field zeroed."""
    at = PeFile(data).checksum_at
    return data[:at] + bytes(4) + data[at + 4:]


def setUpModule():
    global PKI
    PKI = scratch("pki")
    PKI.mkdir()
    make_pki(PKI)


class SignedElsewhere(unittest.TestCase):
    """One release made the way a publisher with a signer of its own makes
    it: the unsigned exes out, the signed ones back."""

    @classmethod
    def setUpClass(cls):
        cls.unsigned = unsigned_release()
        cls.unsigned_exes = scratch("for-the-signer")
        cls.exes_status = packages("--unsigned-exes", cls.unsigned_exes)
        cls.signed_exes = scratch("signed-exes")
        cls.signed_exes.mkdir()
        for exe in sorted(cls.unsigned_exes.glob("*.exe")):
            sign(exe, cls.signed_exes / exe.name)
        for exe in cls.signed_exes.glob(f"*-windows-{UNSUMMED}.exe"):
            exe.write_bytes(without_checksum(exe.read_bytes()))
        cls.release = scratch("release")
        cls.release_status = packages("--signed-exes", cls.signed_exes,
                                      cls.release)

    def setUp(self):
        for status, said in (self.exes_status, self.release_status):
            self.assertEqual(0, status, said)

    def signed_exe(self, arch):
        return next(self.signed_exes.glob(f"*-windows-{arch}.exe"))

    def test_unsigned_exes_are_the_zips_exes_and_nothing_else(self):
        unsigned = exes(self.unsigned)
        self.assertEqual(sorted(WINDOWS), sorted(unsigned))
        version, _ = zip_name(next(self.unsigned.glob("*-windows-*.zip"))
                              .name)
        self.assertEqual(
            sorted(f"quorvanta-{version}-windows-{arch}.exe"
                   for arch in WINDOWS),
            sorted(p.name for p in self.unsigned_exes.iterdir()))
        for arch, data in unsigned.items():
            with self.subTest(arch=arch):
                written = (self.unsigned_exes /
                           f"quorvanta-{version}-windows-{arch}.exe")
                self.assertTrue(written.read_bytes() == data,
                                f"{written.name} is not the zip's exe")
                pe = PeFile(data)
                self.assertIsNone(pe.certificate_table())
                self.assertNotEqual(0, pe.checksum)
                self.assertEqual(pe.computed_checksum(), pe.checksum)

    def test_release_exes_carry_exactly_the_signers_signature(self):
        released = exes(self.release)
        self.assertEqual(sorted(WINDOWS), sorted(released))
        sums = (self.release / "SHA256SUMS").read_text()
        for arch, data in released.items():
            with self.subTest(arch=arch):
                signer = self.signed_exe(arch).read_bytes()
                p7s = next(self.release.glob(f"*-windows-{arch}.exe.p7s"))
                self.assertEqual(PeFile(signer).signature(),
                                 PeFile(data).signature())
                self.assertEqual(PeFile(signer).signature(),
                                 p7s.read_bytes())
                self.assertRegex(sums, rf"(?m)^[0-9a-f]{{64}}  {p7s.name}$")
                # The signer's exe itself, but for the checksum where its
                # signer wrote none.
                self.assertTrue(without_checksum(data) ==
                                without_checksum(signer), arch)
                self.assertEqual(arch != UNSUMMED, data == signer)
                pe = PeFile(data)
                self.assertEqual(pe.computed_checksum(), pe.checksum)

    def test_chocolatey_package_holds_the_signers_exe(self):
        assert_carried_exes_signed(self, self.release)

    def test_a_signer_that_sums_otherwise_is_named(self):
        _, said = self.release_status
        notes = [line for line in said.splitlines()
                 if line.startswith("note: quorvanta-")]
        self.assertEqual(1, len(notes), said)
        self.assertRegex(notes[0], rf"^note: {self.signed_exe(UNSUMMED).name}"
                                   rf": the release holds its signature "
                                   rf"attached to this build's exe")

    def test_release_exes_verify_against_the_signers_root(self):
        for arch, path in exe_files(self.release).items():
            with self.subTest(arch=arch):
                status, said = run_tool(["osslsigncode", "verify", "-CAfile",
                                         PKI / "root.pem", "-in", path])
                self.assertEqual(0, status, said)
                lines = said.splitlines()
                self.assertEqual(2, lines.count("Signature verification: ok"),
                                 said)
                self.assertIn("Number of verified signatures: 2", lines)
                self.assertNotIn("failed", said)
                self.assertNotIn("MISMATCH", said)
                self.assertIn("Page hash algorithm  : SHA256", lines)
                self.assertIn("Message digest algorithm  : SHA384", lines)
                self.assertIn("\t\tSubject: /CN=Signer test second", lines)
                self.assertIn(f"\tSigning time: {SIGNED_TIME_TEXT}", lines)

    def test_release_exes_run_under_wine(self):
        wine_run = WineRun(scratch("wine"))
        for arch, path in exe_files(self.release).items():
            with self.subTest(arch=arch):
                wine_checks(self, wine_run, arch, path)

    def test_verify_release_passes_from_another_clone(self):
        clone = scratch("elsewhere") / "quorvanta"
        clone_work_tree(clone)
        status, said = run_tool(
            [clone / "tools" / "release" / "verify-release", self.release])
        self.assertEqual(0, status, said)
        self.assertEqual(len(WINDOWS), len(re.findall(
            r"(?m)^same: .*\.exe\.p7s ", said)), said)

    def test_refusals_are_named_and_change_nothing(self):
        def changed(arch, make):
            """--signed-exes with a copy of the signed exes whose arch's is
            made by make(signed, unsigned, path), which returns the new
            bytes or None to leave it out; and the start of the line that
            names that exe."""
            folder = scratch("signed")
            shutil.copytree(self.signed_exes, folder)
            path = next(folder.glob(f"*-windows-{arch}.exe"))
            unsigned = (self.unsigned_exes / path.name).read_bytes()
            data = make(path.read_bytes(), unsigned, path)
            path.unlink()
            if data is not None:
                path.write_bytes(data)
            return ["--signed-exes", folder], re.escape(str(path)) + ": "

        def another_build(signed, unsigned, path):
            # A byte of the DOS stub's text, changed before signing.
            other = path.with_name("other.exe")
            other.write_bytes(unsigned[:100] + bytes([unsigned[100] ^ 1]) +
                              unsigned[101:])
            sign(other, path.with_name("other-signed.exe"))
            data = path.with_name("other-signed.exe").read_bytes()
            other.unlink()
            path.with_name("other-signed.exe").unlink()
            return data

        def signature_of_another_exe(signed, unsigned, path):
            # The i686 exe's signature put on this one as signing would.
            pem = path.with_name("i686.pem")
            der = PeFile(self.signed_exe("i686").read_bytes()).signature()
            pem.write_bytes(subprocess.run(
                ["openssl", "pkcs7", "-inform", "DER", "-outform", "PEM"],
                input=der, stdout=subprocess.PIPE, check=True).stdout)
            source = path.with_name("unsigned.exe")
            source.write_bytes(unsigned)
            target = path.with_name("attached.exe")
            # osslsigncode writes the exe, and says the digests differ.
            run_tool(["osslsigncode", "attach-signature", "-sigin", pem,
                      "-in", source, "-out", target])
            data = target.read_bytes()
            for leftover in (pem, source, target):
                leftover.unlink()
            return data

        def two_signatures(signed, unsigned, path):
            # The signature's WIN_CERTIFICATE twice in the certificate
            # table, whose size in the directory says so.
            pe = PeFile(signed)
            offset, size = pe.certificate_table()
            at = pe.directory_at(SECURITY_DIRECTORY)
            data = bytearray(signed + signed[offset:offset + size])
            data[at + 4:at + 8] = (2 * size).to_bytes(4, "little")
            return bytes(data)

        def fault(case, arch, make, message):
            options, named = changed(arch, make)
            return case, options, {}, named + message

        key = {"QUORVANTA_SIGN_PKCS12": str(PKI / "first.p12")}
        nowhere = scratch("nowhere")
        cases = [
            fault("signed from another build", "x86_64", another_build,
                  r"signed from another build: without its signature it "
                  r"differs from this build's exe from byte 100$"),
            fault("unsigned", "arm64", lambda s, u, p: u, r"no signature$"),
            fault("a byte after the signature", "x86_64",
                  lambda s, u, p: s + b"\0",
                  r"bytes after the signature \(the certificate table ends "
                  r"at byte \d+, the file at \d+\)$"),
            fault("missing", "i686", lambda s, u, p: None,
                  r"missing: the signed exe of "
                  r"quorvanta-.*-windows-i686\.zip$"),
            fault("signature of another exe", "x86_64",
                  signature_of_another_exe,
                  r"it is the signature of another exe \(its message digest "
                  r"is not this exe's\)$"),
            fault("two signatures", "arm64", two_signatures,
                  r"the certificate table holds more than one signature$"),
            # Cut short inside the signature, as a download that broke off.
            fault("a truncated certificate table", "i686",
                  lambda s, u, p: s[:-100],
                  r"the certificate table lies outside the file$"),
            ("no such folder", ["--signed-exes", nowhere], {},
             rf"--signed-exes: {re.escape(str(nowhere))}: no such folder$"),
            ("a signing key beside --signed-exes",
             ["--signed-exes", self.signed_exes], key,
             r"QUORVANTA_SIGN_PKCS12 is set beside --signed-exes: the exes "
             r"are signed by another signer"),
            # The copy of the release folder stands for the folder of
            # unsigned exes.
            ("a signing key beside --unsigned-exes", ["--unsigned-exes"], key,
             r"QUORVANTA_SIGN_PKCS12 is set beside --unsigned-exes"),
        ]
        # What no build can mend is refused before anything is built.
        early = {"unsigned", "a byte after the signature", "two signatures",
                 "no such folder", "a signing key beside --signed-exes",
                 "a signing key beside --unsigned-exes"}
        for case, options, env, message in cases:
            with self.subTest(case=case):
                assert_refused(self, self.unsigned, env, message,
                               options=options, before_build=case in early)


class CertificateTable(unittest.TestCase):
    """tools/release/pe_file.py's certificate table, on copies of a signed exe whose
    table does not lie within the file."""

    def test_a_table_outside_the_file_is_refused(self):
        work = scratch("table")
        work.mkdir()
        (work / "unsigned.exe").write_bytes(exes(unsigned_release())["x86_64"])
        sign(work / "unsigned.exe", work / "signed.exe")
        signed = (work / "signed.exe").read_bytes()
        pe = PeFile(signed)
        offset, size = pe.certificate_table()
        at = pe.directory_at(SECURITY_DIRECTORY)

        def directory(new_offset, new_size):
            data = bytearray(signed)
            data[at:at + 8] = struct.pack("<II", new_offset, new_size)
            return bytes(data)
        cases = [
            ("cut inside the signature", signed[:-100]),
            ("cut inside its header", signed[:offset + 4]),
            ("cut where it starts", signed[:offset]),
            ("a size past the end", directory(offset, size + 8)),
            ("an offset past the end", directory(len(signed) + 8, size)),
            ("an offset in the headers", directory(pe.header_at, size)),
        ]
        for case, data in cases:
            with self.subTest(case=case):
                with self.assertRaisesRegex(
                        PeError,
                        "^the certificate table lies outside the file$"):
                    PeFile(data).signature()


class SigningConfiguration(unittest.TestCase):
    """The check before anything is built, on its own, with no build."""

    # Each variable of the signing configuration of tools/release/packages,
    # with a value of its shape.
    SETTINGS = {
        "QUORVANTA_SIGN_PKCS12": "/keys/signer.p12",
        "QUORVANTA_SIGN_PKCS11_MODULE": "/usr/lib/softhsm/libsofthsm2.so",
        "QUORVANTA_SIGN_KEY": "pkcs11:token=signer;object=key;type=private",
        "QUORVANTA_SIGN_CERT": "/keys/signer.pem",
        "QUORVANTA_SIGN_PASSWORD_FILE": "/keys/password",
        "QUORVANTA_SIGN_CHAIN": "/keys/intermediate.pem",
        "QUORVANTA_TIMESTAMP_URL": "http://timestamp.example.com",
    }

    def test_each_signing_setting_is_refused_beside_either_option(self):
        # The signer signs: a setting of tools/release/packages' own signing,
        # even one that signs nothing alone, says the publisher meant
        # otherwise.
        folder = scratch("signed-exes")
        folder.mkdir()
        for option in ("--signed-exes", "--unsigned-exes"):
            self.assertEqual(1, len(signed_exes.check(option, folder, {})))
            for name, value in self.SETTINGS.items():
                with self.subTest(option=option, setting=name):
                    with self.assertRaisesRegex(
                            ReleaseError, rf"^{name} is set beside {option}: "
                            rf"the exes are signed by another signer") as \
                            raised:
                        signed_exes.check(option, folder, {name: value})
                    self.assertNotIn("\n", str(raised.exception))


if __name__ == "__main__":
    unittest.main(verbosity=2)

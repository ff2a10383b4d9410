"""Signing the Windows exes with Authenticode: the signing configuration,
checked before anything is built, signing an exe with the key, and
attaching a signature made elsewhere, as tools/release/verify-release does.

Signing configuration (environment variables):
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

A password or PIN only ever goes from its file to openssl (file:) and
osslsigncode (-readpass): never onto a command line, into output or into an
error message.
"""
import re
import shutil
import subprocess
from pathlib import Path

from release_artifacts import PROGRAM
from step_helpers import ReleaseError, last_line, run, url_scheme

# The signing configuration's variables, but for the key's own two.
SIGNING_SETTINGS = ("QUORVANTA_SIGN_KEY", "QUORVANTA_SIGN_CERT",
                    "QUORVANTA_SIGN_PASSWORD_FILE", "QUORVANTA_SIGN_CHAIN",
                    "QUORVANTA_TIMESTAMP_URL")
SIGNING_KEYS = ("QUORVANTA_SIGN_PKCS12", "QUORVANTA_SIGN_PKCS11_MODULE")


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
        refuse_pin_in_uris(env)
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


def refuse_pin_in_uris(env):
    """A pkcs11: URI may carry the PIN itself (pin-value), which would put
    it on osslsigncode's command line: refused, without showing the URI."""
    for name in ("QUORVANTA_SIGN_KEY", "QUORVANTA_SIGN_CERT"):
        uri = env.get(name, "")
        if uri.lower().startswith("pkcs11:") and \
                re.search(r"[:;?&]pin-value=", uri, re.IGNORECASE):
            raise ReleaseError(f"{name} holds the PIN (pin-value): give it "
                               f"in QUORVANTA_SIGN_PASSWORD_FILE alone")


def sign_exes(unsigned, signed, env):
    """Signs each .exe of the folder unsigned into the folder signed, under its
    own name, as tools/release/packages signs the exes it builds: for a signer
    that holds the key (a token) away from the build. Returns the lines that
    say what was signed."""
    signing = signing_from(env)
    if signing is None:
        raise ReleaseError("no signing key (QUORVANTA_SIGN_PKCS12 or "
                           "QUORVANTA_SIGN_PKCS11_MODULE): nothing to sign "
                           "with")
    exes = sorted(Path(unsigned).glob("*.exe"))
    if not exes:
        raise ReleaseError(f"{unsigned}: no .exe to sign")
    signed = Path(signed)
    signed.mkdir(parents=True, exist_ok=True)
    lines = [signing.describe()]
    for exe in exes:
        signing.sign(exe, signed / exe.name)
        lines.append(f"signed {signed / exe.name}")
    return lines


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


def check(env):
    """The signing configuration's check before anything is built: the
    lines that say how the exes will be signed, or that they will not."""
    signing = signing_from(env)
    if signing is None:
        return ["note: no signing key (QUORVANTA_SIGN_PKCS12 or "
                "QUORVANTA_SIGN_PKCS11_MODULE): the Windows exes are "
                "unsigned"]
    lines = [signing.describe()]
    if not signing.timestamp_urls:
        lines.append("warning: no time-stamp server (QUORVANTA_TIMESTAMP_URL): "
                     "the signatures stop verifying when the certificate "
                     "expires")
    return lines

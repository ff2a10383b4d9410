"""The winget and Scoop manifests of a release: the manifest configuration,
checked before anything is built, and the writer, which reads the final
zips' checksums from SHA256SUMS once the zips are signed.

Manifest configuration (environment variables):
  QUORVANTA_RELEASE_URL         the https folder the release's files will be
                                downloaded from
  QUORVANTA_PUBLISHER           the winget publisher (default Quorvanta)
  QUORVANTA_HOMEPAGE            the homepage (default: the release URL's
                                parent folder)
  SOURCE_DATE_EPOCH             the release's time, whose day is winget's
                                ReleaseDate

The manifests go into FOLDER/manifests/, laid out as the two repositories
are: winget/manifests/<p>/<Publisher>/Quorvanta/<version>/ and
scoop/bucket/quorvanta.json.
"""
import datetime
import json
import re
import shutil
from pathlib import Path

import release_artifacts
from step_helpers import ReleaseError, carried_as_written, url_scheme

# winget's manifest schema version: the newest that winget's community
# repository takes, 1.12.0, whose installer manifest has ReleaseDate.
WINGET_MANIFEST_VERSION = "1.12.0"
WINGET_SCHEMA = "https://aka.ms/winget-manifest.{}.{}.schema.json"
NAME = "Quorvanta"
DESCRIPTION = ("Sets a batch variable to the local date and time as "
               "yymmdd-hhnnss, the same on every Windows, whatever its "
               "regional settings.")
LICENSE = "MIT"
# Each Windows target of the release list by winget's and Scoop's names for
# it; tests/manifest_test.py holds it to release_artifacts.WINDOWS_TARGETS.
ARCHITECTURES = {"x86_64": ("x64", "64bit"), "i686": ("x86", "32bit"),
                 "arm64": ("arm64", "arm64")}
# The targets in the order of the list, which the manifests keep.
TARGET_ORDER = [target.arch for target in release_artifacts.WINDOWS_TARGETS]
# The publisher starts the winget identifier, whose parts are up to 32
# characters, none of them a dot, a blank or one that a file name cannot
# hold; as winget's Publisher field it takes at least two.
PUBLISHER = r'[^.\s\\/:*?"<>|\x01-\x1f]{2,32}'


def check(env):
    """The manifest configuration's check before anything is built: a note
    where there is no URL, so no manifests; raises ReleaseError for a bad
    one."""
    if not env.get("QUORVANTA_RELEASE_URL"):
        return ["note: no QUORVANTA_RELEASE_URL, the folder the release will "
                "be downloaded from: no winget or Scoop manifests"]
    Manifests(env)
    return []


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
                f"backslash, angle bracket, control, non-ASCII, ?, # or $): "
                f"percent-encode it")
        self.url = url.rstrip("/")
        if "/" not in self.url.partition("://")[2]:
            raise ReleaseError(f"QUORVANTA_RELEASE_URL: {url!r} names no "
                               f"folder of the server's")
        self.parent = self.url.rsplit("/", 1)[0]
        self.publisher = env.get("QUORVANTA_PUBLISHER") or NAME
        if not re.fullmatch(PUBLISHER, self.publisher):
            raise ReleaseError(f"QUORVANTA_PUBLISHER: {self.publisher!r} "
                               f"cannot start a winget identifier: 2 to 32 "
                               f"characters, no dot, blank or any of "
                               f"\\/:*?\"<>|")
        self.homepage = env.get("QUORVANTA_HOMEPAGE") or self.parent
        if url_scheme(self.homepage) not in ("http", "https") or \
                not carried_as_written(self.homepage):
            raise ReleaseError(f"QUORVANTA_HOMEPAGE: {self.homepage!r} is no "
                               f"URL a manifest can carry as written")
        epoch = env.get("SOURCE_DATE_EPOCH", "")
        if not epoch.isdigit():
            raise ReleaseError("SOURCE_DATE_EPOCH, the release's time, is "
                               "not set")
        self.release_date = datetime.datetime.fromtimestamp(
            int(epoch), datetime.timezone.utc).strftime("%Y-%m-%d")
        self.identifier = f"{self.publisher}.{NAME}"

    def write(self, folder):
        folder = Path(folder)
        sums = {}
        for line in (folder / "SHA256SUMS").read_text().splitlines():
            digest, name = line.split(maxsplit=1)
            sums[name.lstrip("*")] = digest
        zips = {}
        listed = [release_artifacts.artifact_of(name) for name in sums]
        for artifact in release_artifacts.windows_zips(filter(None, listed)):
            if artifact.arch in ARCHITECTURES:
                zips[artifact.arch] = (
                    artifact.file, release_artifacts.version_of(artifact))
        if sorted(zips) != sorted(TARGET_ORDER):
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
        winget_order = [ARCHITECTURES[arch][0] for arch in TARGET_ORDER]
        installers.sort(key=lambda i: winget_order.index(i["arch"]))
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
                ("ReleaseDate", self.release_date),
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
        for arch in TARGET_ORDER:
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


# A plain scalar that YAML reads as a string whatever it holds: it starts
# with a letter (no number, date, null, ~, .inf, indicator such as - @ * &
# ! % or quote can), holds no character that ends or comments a plain
# scalar, and is none of the words YAML reads as a boolean or null.
PLAIN = re.compile(r"[A-Za-z][A-Za-z0-9 ._/:+-]*")
YAML_WORDS = {"y", "n", "yes", "no", "true", "false", "on", "off", "null"}
# The characters YAML takes as written inside double quotes: the printable
# ones but for the quote, the backslash and those it reads as line breaks
# (NEL, LS and PS) or a byte order mark.
UNESCAPED = re.compile(r"[\x20\x21\x23-\x5b\x5d-\x7e\xa0-\u2027"
                       r"\u202a-\ud7ff\ue000-\ufefe\uff00-\ufffd"
                       r"\U00010000-\U0010ffff]")


def yaml_scalar(value):
    """value as a YAML scalar that reads back as this very text: plain
    where PLAIN allows, else in double quotes, with the quote, the
    backslash and every character that UNESCAPED leaves out escaped."""
    if PLAIN.fullmatch(value) and value.lower() not in YAML_WORDS and \
            ": " not in value and not value.endswith((" ", ":")):
        return value
    escaped = []
    for char in value:
        code = ord(char)
        if UNESCAPED.fullmatch(char):
            escaped.append(char)
        elif char in '"\\':
            escaped.append("\\" + char)
        elif code <= 0xFF:
            escaped.append(f"\\x{code:02X}")
        elif code <= 0xFFFF:
            escaped.append(f"\\u{code:04X}")
        else:
            escaped.append(f"\\U{code:08X}")
    return '"' + "".join(escaped) + '"'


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

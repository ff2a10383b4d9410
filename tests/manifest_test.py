#!/usr/bin/env python3
"""Checks the winget and Scoop manifests that tools/release/packages writes where
QUORVANTA_RELEASE_URL names the folder a release will be downloaded from.

Usage: manifest_test.py [unittest arguments]

Reads the manifests of the unsigned release from tests/release_fixture.py,
built for a made-up URL, and checks them against the release they describe
(every URL a zip of the folder, every hash that zip's line in SHA256SUMS)
and against the rules of the two formats: winget's folder layout, file
names, fields and their forms (manifest version 1.12.0), and Scoop's fields
and autoupdate URLs. Checks the manifest configuration on its own, with no
build: each bad URL, publisher and homepage refused with its line, and every
value of any shape read back as the very text written. Needs PyYAML
(Debian's python3-yaml).
"""
import datetime
import json
import re
import shutil
import sys
import unittest
import zipfile
from pathlib import Path

import yaml

from release_fixture import (RELEASE_URL, ROOT, assert_refused, build_env,
                             run_tool, scratch, source_date_epoch,
                             unsigned_release, zip_name)

sys.path.insert(0, str(ROOT / "tools" / "release"))
import manifests  # noqa: E402
from step_helpers import ReleaseError  # noqa: E402

URL = RELEASE_URL

# winget's rules (its manifest schemas, version 1.12.0): the fields each
# file must have, and the forms of its values that the project's own values
# do not pin.
WINGET_VERSION = "1.12.0"
WINGET_REQUIRED = {
    "version": {"PackageIdentifier", "PackageVersion", "DefaultLocale",
                "ManifestType", "ManifestVersion"},
    "installer": {"PackageIdentifier", "PackageVersion", "Installers",
                  "ManifestType", "ManifestVersion"},
    "defaultLocale": {"PackageIdentifier", "PackageVersion", "PackageLocale",
                      "Publisher", "PackageName", "License",
                      "ShortDescription", "ManifestType", "ManifestVersion"},
}
WINGET_IDENTIFIER = re.compile(
    r'[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32})'
    r'{1,7}')
WINGET_PACKAGE_VERSION = re.compile(r'[^\\/:*?"<>|\x01-\x1f]{1,128}')
# Publisher: 2 to 256 characters.
WINGET_PUBLISHER_LENGTH = range(2, 257)
WINGET_ARCHITECTURES = {"x64": "x86_64", "x86": "i686", "arm64": "arm64"}
SCOOP_ARCHITECTURES = {"64bit": "x86_64", "32bit": "i686", "arm64": "arm64"}
WINGET_FILES = {"version": "{}.yaml", "installer": "{}.installer.yaml",
                "defaultLocale": "{}.locale.en-US.yaml"}


def sums(folder):
    return {line.split()[1]: line.split()[0] for line in
            (folder / "SHA256SUMS").read_text().splitlines()}


def tree(folder):
    """The files under folder, by their path relative to it."""
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*")
                  if p.is_file())


def zip_member_for(package, relative_path):
    """Whether the zip holds the file that winget's RelativeFilePath (with
    backslashes) names."""
    with zipfile.ZipFile(package) as archive:
        return relative_path.replace("\\", "/") in archive.namelist()


def release_day():
    """The day of the release's time, SOURCE_DATE_EPOCH, in UTC."""
    return datetime.datetime.fromtimestamp(
        source_date_epoch(), datetime.timezone.utc).strftime("%Y-%m-%d")


class Manifests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = unsigned_release()
        package = next(cls.folder.glob("quorvanta-*-windows-x86_64.zip"))
        cls.version, _ = zip_name(package.name)
        cls.winget = Path("manifests", "winget", "manifests", "q",
                          "Quorvanta", "Quorvanta", cls.version)
        cls.scoop = Path("manifests", "scoop", "bucket", "quorvanta.json")

    def winget_file(self, kind):
        """A winget file's schema line and its fields."""
        name = WINGET_FILES[kind].format("Quorvanta.Quorvanta")
        text = (self.folder / self.winget / name).read_text(encoding="utf-8")
        return text.splitlines()[0], yaml.safe_load(text)

    def test_layout_and_file_names_are_those_of_the_repositories(self):
        self.assertEqual(
            sorted([str(self.scoop)] + [
                str(self.winget / f"Quorvanta.Quorvanta{suffix}.yaml")
                for suffix in ("", ".installer", ".locale.en-US")]),
            [str(Path("manifests", name)) for name in
             tree(self.folder / "manifests")])

    def test_winget_files_have_their_fields_and_agree(self):
        self.assertRegex(self.version, WINGET_PACKAGE_VERSION)
        for kind in WINGET_FILES:
            with self.subTest(file=kind):
                schema, fields = self.winget_file(kind)
                self.assertEqual(
                    "# yaml-language-server: $schema=https://aka.ms/"
                    f"winget-manifest.{kind}.{WINGET_VERSION}.schema.json",
                    schema)
                self.assertLessEqual(WINGET_REQUIRED[kind], set(fields))
                self.assertEqual((kind, WINGET_VERSION),
                                 (fields["ManifestType"],
                                  fields["ManifestVersion"]))
                self.assertEqual(("Quorvanta.Quorvanta", self.version),
                                 (fields["PackageIdentifier"],
                                  fields["PackageVersion"]))
                for key, value in fields.items():
                    if key != "Installers" and key != "Tags":
                        self.assertIsInstance(value, str, key)
        _, version = self.winget_file("version")
        _, locale = self.winget_file("defaultLocale")
        self.assertEqual("en-US", version["DefaultLocale"])
        self.assertEqual("en-US", locale["PackageLocale"])
        self.assertEqual(("Quorvanta", "Quorvanta", "MIT"),
                         (locale["Publisher"], locale["PackageName"],
                          locale["License"]))
        self.assertTrue(3 <= len(locale["ShortDescription"]) <= 256)
        # The homepage is the release URL's parent folder by default.
        self.assertEqual("https://example.org/quorvanta",
                         locale["PackageUrl"])

    def test_winget_installers_are_the_zips_and_their_sums(self):
        _, fields = self.winget_file("installer")
        listed = sums(self.folder)
        self.assertEqual("zip", fields["InstallerType"])
        # The day of the release's time, as winget writes a date.
        self.assertEqual(release_day(), fields["ReleaseDate"])
        installers = fields["Installers"]
        self.assertEqual(sorted(WINGET_ARCHITECTURES),
                         sorted(i["Architecture"] for i in installers))
        for installer in installers:
            arch = WINGET_ARCHITECTURES[installer["Architecture"]]
            with self.subTest(arch=arch):
                name = f"quorvanta-{self.version}-windows-{arch}.zip"
                self.assertEqual(f"{URL}/{name}", installer["InstallerUrl"])
                self.assertTrue((self.folder / name).is_file())
                # In upper case, as winget's own tools write it.
                self.assertEqual(listed[name].upper(),
                                 installer["InstallerSha256"])
                self.assertEqual("portable",
                                 installer.get("NestedInstallerType",
                                               fields.get("NestedInstallerType")))
                nested = installer["NestedInstallerFiles"]
                self.assertEqual(1, len(nested))
                self.assertEqual("quorvanta", nested[0]["PortableCommandAlias"])
                self.assertTrue(zip_member_for(self.folder / name,
                                               nested[0]["RelativeFilePath"]),
                                nested[0]["RelativeFilePath"])

    def test_scoop_manifest_is_the_zips_and_follows_new_releases(self):
        manifest = json.loads((self.folder / self.scoop).read_text())
        listed = sums(self.folder)
        for key in ("version", "description", "homepage", "license",
                    "architecture", "bin", "checkver", "autoupdate"):
            self.assertIn(key, manifest)
        self.assertEqual((self.version, "MIT", "quorvanta.exe"),
                         (manifest["version"], manifest["license"],
                          manifest["bin"]))
        self.assertEqual(sorted(SCOOP_ARCHITECTURES),
                         sorted(manifest["architecture"]))
        autoupdate = manifest["autoupdate"]
        for scoop_name, arch in SCOOP_ARCHITECTURES.items():
            with self.subTest(arch=arch):
                entry = manifest["architecture"][scoop_name]
                name = f"quorvanta-{self.version}-windows-{arch}.zip"
                self.assertEqual(f"{URL}/{name}", entry["url"])
                self.assertEqual(listed[name], entry["hash"])
                self.assertTrue(zip_member_for(
                    self.folder / name, entry["extract_dir"] + "/" +
                    manifest["bin"]))
                # With $version replaced by the version, autoupdate names
                # this very release.
                update = autoupdate["architecture"][scoop_name]
                self.assertIn("$version", update["url"])
                self.assertNotIn(self.version, update["url"])
                self.assertEqual(entry["url"], update["url"].replace(
                    "$version", self.version))
                self.assertEqual(entry["extract_dir"],
                                 update["extract_dir"].replace(
                                     "$version", self.version))
        # $baseurl is the folder of the zip's URL.
        self.assertEqual({"url": "$baseurl/SHA256SUMS"}, autoupdate["hash"])
        checkver = manifest["checkver"]
        self.assertEqual("https://example.org/quorvanta/", checkver["url"])
        listing = ('<a href="0.9.0/">0.9.0/</a> <a href="../">../</a> '
                   f'<a href="{self.version}/">{self.version}/</a>')
        found = re.findall(checkver["regex"], listing)
        self.assertEqual(self.version,
                         found[-1] if checkver.get("reverse") else found[0])

    def test_publisher_names_the_folder_and_identifier(self):
        copy = scratch("published")
        shutil.copytree(self.folder, copy)
        status, said = run_tool(
            [ROOT / "tools" / "release" / "run_step.py", "manifests", copy],
            env=build_env({"QUORVANTA_RELEASE_URL": URL,
                           "QUORVANTA_PUBLISHER": "Example",
                           "QUORVANTA_HOMEPAGE": "https://example.net/q",
                           "SOURCE_DATE_EPOCH": str(source_date_epoch())}))
        self.assertEqual(0, status, said)
        folder = copy / "manifests" / "winget" / "manifests" / "e" / \
            "Example" / "Quorvanta" / self.version
        self.assertEqual(
            sorted(f"Example.Quorvanta{s}.yaml" for s in
                   ("", ".installer", ".locale.en-US")),
            sorted(p.name for p in folder.iterdir()))
        locale = yaml.safe_load((folder / "Example.Quorvanta.locale.en-US.yaml")
                                .read_text())
        self.assertEqual(("Example.Quorvanta", "Example",
                          "https://example.net/q"),
                         (locale["PackageIdentifier"], locale["Publisher"],
                          locale["PackageUrl"]))

    def test_without_a_url_a_line_says_no_manifests(self):
        status, said = run_tool([ROOT / "tools" / "release" / "run_step.py",
                                 "check-manifests"], env=build_env())
        self.assertEqual((0, "note: no QUORVANTA_RELEASE_URL, the folder the "
                             "release will be downloaded from: no winget or "
                             "Scoop manifests\n"), (status, said))


def configuration(**values):
    """The manifest configuration of the release URL and the values given,
    at the release's time."""
    return dict({"QUORVANTA_RELEASE_URL": URL,
                 "SOURCE_DATE_EPOCH": str(source_date_epoch())}, **values)


def written(env):
    """What tools/release/manifests.py writes with the configuration env for a
    release of three zips (their SHA256SUMS alone): the winget files' fields
    by kind, and Scoop's manifest."""
    folder = scratch("manifests")
    folder.mkdir()
    (folder / "SHA256SUMS").write_text("".join(
        f"{str(i) * 64}  quorvanta-1.1.0-windows-{arch}.zip\n"
        for i, arch in enumerate(("arm64", "i686", "x86_64"))))
    top = manifests.Manifests(env).write(folder)
    files = {p.name: p for p in (top / "winget").rglob("*.yaml")}
    identifier = next(iter(files)).split(".yaml")[0].split(".installer")[0]
    identifier = identifier.split(".locale")[0]
    fields = {kind: yaml.safe_load(files[name.format(identifier)].read_text(
        encoding="utf-8")) for kind, name in WINGET_FILES.items()}
    scoop = json.loads((top / "scoop" / "bucket" / "quorvanta.json")
                       .read_text(encoding="utf-8"))
    return fields, scoop


# Values of every shape that YAML reads otherwise than as text where they
# stand plain, and of the characters that change what a URL means: each is
# refused by the configuration with its line (the message), or written so
# that it reads back as the very text given (None).
SHAPES = [
    ("QUORVANTA_PUBLISHER", "2024-03-15", None),
    ("QUORVANTA_PUBLISHER", "2024-03-15T10:00:00", "cannot start"),
    ("QUORVANTA_PUBLISHER", "0b101", None),
    ("QUORVANTA_PUBLISHER", "0o17", None),
    ("QUORVANTA_PUBLISHER", "0x1F", None),
    ("QUORVANTA_PUBLISHER", "1e3", None),
    ("QUORVANTA_PUBLISHER", "12", None),
    ("QUORVANTA_PUBLISHER", ".5", "cannot start"),
    ("QUORVANTA_PUBLISHER", "1_000", None),
    ("QUORVANTA_PUBLISHER", "12:30", "cannot start"),
    ("QUORVANTA_PUBLISHER", ".inf", "cannot start"),
    ("QUORVANTA_PUBLISHER", "~", "cannot start"),
    ("QUORVANTA_PUBLISHER", "~~", None),
    ("QUORVANTA_PUBLISHER", "null", None),
    ("QUORVANTA_PUBLISHER", "Null", None),
    ("QUORVANTA_PUBLISHER", "yes", None),
    ("QUORVANTA_PUBLISHER", "on", None),
    ("QUORVANTA_PUBLISHER", "NO", None),
    ("QUORVANTA_PUBLISHER", "true", None),
    ("QUORVANTA_PUBLISHER", "-dash", None),
    ("QUORVANTA_PUBLISHER", "@home", None),
    ("QUORVANTA_PUBLISHER", "*star", "cannot start"),
    ("QUORVANTA_PUBLISHER", "st*r", "cannot start"),
    ("QUORVANTA_PUBLISHER", "&anchor", None),
    ("QUORVANTA_PUBLISHER", "!tag", None),
    ("QUORVANTA_PUBLISHER", "%directive", None),
    ("QUORVANTA_PUBLISHER", "'quoted'", None),
    ("QUORVANTA_PUBLISHER", "[list]", None),
    ("QUORVANTA_PUBLISHER", "{map}", None),
    ("QUORVANTA_PUBLISHER", "#hash", None),
    ("QUORVANTA_PUBLISHER", "a: b", "cannot start"),
    ("QUORVANTA_PUBLISHER", "a:b", "cannot start"),
    ("QUORVANTA_PUBLISHER", "Qu\u00f6rvanta", None),
    ("QUORVANTA_PUBLISHER", "line\u2028", "cannot start"),
    ("QUORVANTA_PUBLISHER", "del\x7f", None),
    ("QUORVANTA_HOMEPAGE", "https://example.org/2024-03-15", None),
    ("QUORVANTA_HOMEPAGE", "https://example.org/~me", None),
    ("QUORVANTA_HOMEPAGE", "https://example.org/@me", None),
    ("QUORVANTA_HOMEPAGE", "https://example.org/*", None),
    ("QUORVANTA_HOMEPAGE", "https://example.org/a&b!c", None),
    ("QUORVANTA_HOMEPAGE", "https://example.org/%41", None),
    ("QUORVANTA_HOMEPAGE", "https://example.org/a:b", None),
    ("QUORVANTA_HOMEPAGE", "https://example.org:8443/-", None),
    ("QUORVANTA_HOMEPAGE", "https://example.org/a: b", "no URL"),
    ("QUORVANTA_HOMEPAGE", "https://example.org/q#top", "no URL"),
    ("QUORVANTA_RELEASE_URL", "https://example.org/0x1F/1e3", None),
    ("QUORVANTA_RELEASE_URL", "https://example.org/q/~1.0_0", None),
]

# Configurations the manifests cannot be written with, each refused with a
# line that names the variable and says why.
BAD = [
    ("QUORVANTA_RELEASE_URL", "http://example.org/quorvanta/1.0.0",
     "is no https URL"),
    ("QUORVANTA_RELEASE_URL", "ftp://example.org/quorvanta/1.0.0",
     "is no https URL"),
    ("QUORVANTA_RELEASE_URL", "example.org/quorvanta/1.0.0",
     "is no https URL"),
    ("QUORVANTA_RELEASE_URL", "https://example.org", "names no folder"),
    ("QUORVANTA_RELEASE_URL", "https://example.org/quor vanta/1.0.0",
     "cannot carry"),
    ("QUORVANTA_RELEASE_URL", 'https://example.org/"quorvanta"/1.0.0',
     "cannot carry"),
    ("QUORVANTA_RELEASE_URL", "https://example.org/quorvanta'/1.0.0",
     "cannot carry"),
    ("QUORVANTA_RELEASE_URL", "https://example.org/quorvanta\\1.0.0",
     "cannot carry"),
    ("QUORVANTA_RELEASE_URL", "https://example.org/<quorvanta>/1.0.0",
     "cannot carry"),
    ("QUORVANTA_RELEASE_URL", "https://example.org/quorvanta\t/1.0.0",
     "cannot carry"),
    ("QUORVANTA_RELEASE_URL", "https://example.org/quorvanta\x7f/1.0.0",
     "cannot carry"),
    ("QUORVANTA_RELEASE_URL", "https://example.org/qu\u00f6rvanta/1.0.0",
     "cannot carry"),
    ("QUORVANTA_RELEASE_URL", "https://example.org/quorvanta/$v",
     "cannot carry"),
    ("QUORVANTA_RELEASE_URL", "https://example.org/quorvanta?v=1.0.0",
     "cannot carry"),
    ("QUORVANTA_RELEASE_URL", "https://example.org/quorvanta#1.0.0",
     "cannot carry"),
    ("QUORVANTA_RELEASE_URL", "https://example.org/quorvanta/1.0.0#",
     "cannot carry"),
    ("QUORVANTA_PUBLISHER", "Example.Org", "cannot start"),
    ("QUORVANTA_PUBLISHER", "Example Org", "cannot start"),
    ("QUORVANTA_PUBLISHER", "Example/Org", "cannot start"),
    ("QUORVANTA_PUBLISHER", 'Example"Org', "cannot start"),
    ("QUORVANTA_PUBLISHER", "Example|Org", "cannot start"),
    ("QUORVANTA_PUBLISHER", "Example\x01", "cannot start"),
    ("QUORVANTA_PUBLISHER", "E", "cannot start"),
    ("QUORVANTA_PUBLISHER", "E" * 33, "cannot start"),
    ("QUORVANTA_HOMEPAGE", "ftp://example.org/q", "no URL"),
    ("QUORVANTA_HOMEPAGE", "example.org/q", "no URL"),
    ("QUORVANTA_HOMEPAGE", "https://example.org/a b", "no URL"),
    ("QUORVANTA_HOMEPAGE", 'https://example.org/"q"', "no URL"),
    ("QUORVANTA_HOMEPAGE", "https://example.org/a\\b", "no URL"),
    ("QUORVANTA_HOMEPAGE", "https://example.org/<q>", "no URL"),
    ("QUORVANTA_HOMEPAGE", "https://example.org/q?lang=en", "no URL"),
    ("QUORVANTA_HOMEPAGE", "https://example.org/q#top", "no URL"),
]


class Targets(unittest.TestCase):
    def test_each_windows_target_of_the_list_has_its_manifest_names(self):
        import release_artifacts
        self.assertEqual(
            sorted(t.arch for t in release_artifacts.WINDOWS_TARGETS),
            sorted(manifests.ARCHITECTURES))
        self.assertEqual(len(manifests.ARCHITECTURES),
                         len({names for names in
                              manifests.ARCHITECTURES.values()}))


class Configuration(unittest.TestCase):
    """The manifest configuration's check and the writer, on their own."""

    def test_bad_configuration_is_refused_with_its_line(self):
        for variable, value, message in BAD:
            with self.subTest(variable=variable, value=value):
                with self.assertRaises(ReleaseError) as raised:
                    manifests.check(configuration(**{variable: value}))
                said = str(raised.exception)
                self.assertRegex(said, f"^{variable}: {re.escape(repr(value))}"
                                       f" .*{message}")
                self.assertNotIn("\n", said)

    def test_every_value_reads_back_as_written(self):
        for variable, value, refused in SHAPES:
            with self.subTest(variable=variable, value=value):
                env = configuration(**{variable: value})
                if refused:
                    with self.assertRaisesRegex(
                            ReleaseError, f"^{variable}: .*{refused}"):
                        manifests.check(env)
                    continue
                try:
                    fields, scoop = written(env)
                except ReleaseError as error:
                    self.fail(f"refused: {error}")
                locale = fields["defaultLocale"]
                installers = fields["installer"]["Installers"]
                if variable == "QUORVANTA_PUBLISHER":
                    identifier = f"{value}.Quorvanta"
                    self.assertEqual((value, identifier),
                                     (locale["Publisher"],
                                      locale["PackageIdentifier"]))
                    self.assertRegex(identifier, WINGET_IDENTIFIER)
                    self.assertIn(len(value), WINGET_PUBLISHER_LENGTH)
                elif variable == "QUORVANTA_HOMEPAGE":
                    self.assertEqual((value, value), (locale["PackageUrl"],
                                                      scoop["homepage"]))
                else:
                    self.assertEqual(
                        f"{value}/quorvanta-1.1.0-windows-x86_64.zip",
                        installers[0]["InstallerUrl"])
                # Whatever the value, the rest stays text too.
                self.assertEqual(("1.1.0", release_day()),
                                 (fields["version"]["PackageVersion"],
                                  fields["installer"]["ReleaseDate"]))

    def test_scalar_reads_back_as_written(self):
        # The writer on its own, with what the configuration refuses too.
        values = [value for _, value, _ in SHAPES + BAD] + [
            "", " lead", "trail ", "a #b", "x:", "tab\there", "line\nbreak",
            "nel\x85", "bom\ufeff", "\U0001f600", "\\", '"', "=", "<<"]
        for value in values:
            with self.subTest(value=value):
                scalar = manifests.yaml_scalar(value)
                self.assertEqual({"key": value},
                                 yaml.safe_load(f"key: {scalar}\n"), scalar)

    def test_a_release_without_the_three_zips_is_refused_with_its_line(self):
        # As on a machine without clang, which builds no arm64 zip.
        folder = scratch("two-zips")
        folder.mkdir()
        (folder / "SHA256SUMS").write_text("".join(
            f"{str(i) * 64}  quorvanta-1.0.0-{kind}\n" for i, kind in
            enumerate(("linux-x86_64.tar.gz", "windows-i686.zip",
                       "windows-x86_64.zip"))))
        status, said = run_tool(
            [sys.executable, ROOT / "tools" / "release" / "run_step.py",
             "manifests", folder], env=build_env(configuration()))
        self.assertEqual((1, "tools/release/packages: the manifests need the "
                             "three Windows zips; SHA256SUMS lists i686, "
                             "x86_64\n"),
                         (status, said))
        self.assertEqual(["SHA256SUMS"], [p.name for p in folder.iterdir()])

    def test_bad_url_stops_tools_packages_and_changes_nothing(self):
        assert_refused(self, unsigned_release(),
                       {"QUORVANTA_RELEASE_URL":
                        "https://example.org/quorvanta#1.0.0"},
                       r"QUORVANTA_RELEASE_URL: .*cannot carry")


if __name__ == "__main__":
    unittest.main(verbosity=2)

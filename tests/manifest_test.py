#!/usr/bin/env python3
"""Checks the winget and Scoop manifests that tools/packages writes where
QUORVANTA_RELEASE_URL names the folder a release will be downloaded from.

Usage: manifest_test.py [unittest arguments]

Builds the packages of this work tree with a made-up URL and checks the
manifests against the release they describe (every URL a zip of the folder,
every hash that zip's line in SHA256SUMS) and against the rules of the two
formats: winget's folder layout, file names, fields, identifier and hash
forms, and Scoop's fields and autoupdate URLs. Needs PyYAML (Debian's
python3-yaml).
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

import yaml

from package_test import ROOT, build_packages, differences

URL = "https://example.org/quorvanta/1.0.0"
WORK = None

# winget's rules (its manifest schemas, version 1.10.0): the fields each
# file must have, and the forms of its values.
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
WINGET_VERSION = re.compile(r'[^\\/:*?"<>|\x01-\x1f]{1,128}')
WINGET_SHA256 = re.compile(r"[A-F0-9]{64}")
WINGET_URL = re.compile(r"[Hh][Tt][Tt][Pp][Ss]?://.+")
WINGET_ARCHITECTURES = {"x64": "x86_64", "x86": "i686", "arm64": "arm64"}
SCOOP_ARCHITECTURES = {"64bit": "x86_64", "32bit": "i686", "arm64": "arm64"}


def setUpModule():
    global WORK
    WORK = tempfile.TemporaryDirectory()


def tearDownModule():
    WORK.cleanup()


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


class Manifests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(WORK.name, "release")
        cls.status, cls.said = build_packages(
            cls.folder, {"QUORVANTA_RELEASE_URL": URL})
        cls.version = None
        found = list(cls.folder.glob("quorvanta-*-windows-x86_64.zip"))
        if found:
            cls.version = re.match(r"quorvanta-(.*)-windows-",
                                   found[0].name).group(1)
        cls.winget = Path("manifests", "winget", "manifests", "q",
                          "Quorvanta", "Quorvanta", str(cls.version))
        cls.scoop = Path("manifests", "scoop", "bucket", "quorvanta.json")

    def setUp(self):
        self.assertEqual(0, self.status, self.said)

    def winget_file(self, name):
        """A winget file's schema line and its fields."""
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
        files = {"version": "Quorvanta.Quorvanta.yaml",
                 "installer": "Quorvanta.Quorvanta.installer.yaml",
                 "defaultLocale": "Quorvanta.Quorvanta.locale.en-US.yaml"}
        for kind, name in files.items():
            with self.subTest(file=name):
                schema, fields = self.winget_file(name)
                self.assertEqual(
                    "# yaml-language-server: $schema=https://aka.ms/"
                    f"winget-manifest.{kind}.1.10.0.schema.json", schema)
                self.assertLessEqual(WINGET_REQUIRED[kind], set(fields))
                self.assertEqual((kind, "1.10.0"), (fields["ManifestType"],
                                                    fields["ManifestVersion"]))
                self.assertEqual("Quorvanta.Quorvanta",
                                 fields["PackageIdentifier"])
                self.assertRegex(fields["PackageIdentifier"],
                                 WINGET_IDENTIFIER)
                self.assertEqual(self.version, fields["PackageVersion"])
                self.assertRegex(fields["PackageVersion"], WINGET_VERSION)
                for key, value in fields.items():
                    if key != "Installers" and key != "Tags":
                        self.assertIsInstance(value, str, key)
        _, version = self.winget_file(files["version"])
        _, locale = self.winget_file(files["defaultLocale"])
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
        _, fields = self.winget_file("Quorvanta.Quorvanta.installer.yaml")
        listed = sums(self.folder)
        self.assertEqual("zip", fields["InstallerType"])
        installers = fields["Installers"]
        self.assertEqual(sorted(WINGET_ARCHITECTURES),
                         sorted(i["Architecture"] for i in installers))
        for installer in installers:
            arch = WINGET_ARCHITECTURES[installer["Architecture"]]
            with self.subTest(arch=arch):
                url = installer["InstallerUrl"]
                self.assertRegex(url, WINGET_URL)
                self.assertTrue(url.startswith(URL + "/"), url)
                name = url[len(URL) + 1:]
                self.assertEqual(f"quorvanta-{self.version}-windows-{arch}.zip",
                                 name)
                self.assertTrue((self.folder / name).is_file())
                self.assertRegex(installer["InstallerSha256"], WINGET_SHA256)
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
                self.assertRegex(entry["hash"], r"^[0-9a-f]{64}$")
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

    def test_sums_do_not_list_the_manifests(self):
        self.assertEqual([], [n for n in sums(self.folder)
                              if not n.startswith(("quorvanta-",
                                                   "quorvanta_"))])

    def test_manifests_are_the_same_from_a_second_build(self):
        second = Path(WORK.name, "second")
        status, said = build_packages(
            second, {"QUORVANTA_RELEASE_URL": URL, "TZ": "Pacific/Kiritimati",
                     "LC_ALL": "C"}, umask=0o027)
        self.assertEqual(0, status, said)
        for path in tree(self.folder / "manifests"):
            with self.subTest(path=path):
                self.assertEqual((self.folder / "manifests" / path).read_bytes(),
                                 (second / "manifests" / path).read_bytes())

    def test_publisher_names_the_folder_and_identifier(self):
        copy = Path(WORK.name, "published")
        shutil.copytree(self.folder, copy)
        completed = subprocess.run(
            ["python3", str(ROOT / "tools" / "release_files.py"), "manifests",
             str(copy)],
            env=dict(os.environ, QUORVANTA_RELEASE_URL=URL,
                     QUORVANTA_PUBLISHER="Example",
                     QUORVANTA_HOMEPAGE="https://example.net/q"),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(0, completed.returncode, completed.stdout)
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


class NoManifests(unittest.TestCase):
    def test_without_a_url_no_manifests_and_a_line_says_why(self):
        folder = Path(WORK.name, "no-url")
        env = {"QUORVANTA_RELEASE_URL": ""}
        status, said = build_packages(folder, env)
        self.assertEqual(0, status, said)
        self.assertIn("note: no QUORVANTA_RELEASE_URL", said)
        self.assertFalse((folder / "manifests").exists())

    def test_bad_url_is_named_and_makes_no_manifests(self):
        earlier = Path(WORK.name, "earlier")
        status, said = build_packages(earlier, {"QUORVANTA_RELEASE_URL": ""})
        self.assertEqual(0, status, said)
        cases = [
            ("http://example.org/quorvanta/1.0.0", "is no https URL"),
            ("ftp://example.org/quorvanta/1.0.0", "is no https URL"),
            ("https://example.org/quor vanta/1.0.0", "cannot carry"),
            ('https://example.org/"quorvanta"/1.0.0', "cannot carry"),
            ("https://example.org/quorvanta'/1.0.0", "cannot carry"),
            ("https://example.org/quorvanta\t/1.0.0", "cannot carry"),
            ("https://example.org/quorvanta\x7f/1.0.0", "cannot carry"),
            ("https://example.org/qu\u00f6rvanta/1.0.0", "cannot carry"),
            ("https://example.org/quorvanta/$v", "cannot carry"),
            ("https://example.org/quorvanta?v=1.0.0", "cannot carry"),
        ]
        for url, message in cases:
            with self.subTest(url=url):
                folder = Path(tempfile.mkdtemp(dir=WORK.name), "release")
                shutil.copytree(earlier, folder)
                completed = subprocess.run(
                    [str(ROOT / "tools" / "packages"), str(folder)],
                    env=dict(os.environ, QUORVANTA_RELEASE_URL=url),
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(1, completed.returncode)
                errors = completed.stderr.decode(errors="replace").splitlines()
                self.assertEqual(1, len(errors), errors)
                self.assertRegex(errors[0], r"^tools/packages: "
                                 r"QUORVANTA_RELEASE_URL: .*" + message)
                self.assertFalse((folder / "manifests").exists())
                self.assertEqual("", differences(earlier, folder))


if __name__ == "__main__":
    unittest.main(verbosity=2)

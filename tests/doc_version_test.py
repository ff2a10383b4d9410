#!/usr/bin/env python3
"""Checks that the documents name the release by the project's version:
every release file name (quorvanta-X.Y.Z-..., quorvanta_X.Y.Z_...,
quorvanta.X.Y.Z.nupkg), "quorvanta X.Y.Z", a release tag vX.Y.Z, a
release URL .../quorvanta/X.Y.Z, a winget folder .../Quorvanta/X.Y.Z and a
package URL ...@X.Y.Z in README.md, doc/*.md, doc/windows-readme.txt and
the manual page. The changelog is left out: it names every release.

Usage: doc_version_test.py SOURCE_DIR VERSION [unittest options]
"""

import pathlib
import re
import sys
import tempfile
import unittest

SOURCE = pathlib.Path()
VERSION = None

NUMBER = r"\d+\.\d+\.\d+"
# What names a release: the version is the group. A period or hyphen
# escaped for roff (\-, \&) may stand between the parts.
RELEASE_NAMES = re.compile(
    r"(?:quorvanta(?:\\-|[-_ .])"      # file names and "quorvanta 1.1.0"
    r"|(?<![\w.])v"                     # a tag, v1.1.0
    r"|/[Qq]uorvanta/"                  # a release URL, a winget folder
    r"|quorvanta@)"                     # a package URL
    r"(%s)(?!\.\d)" % NUMBER)


def documents(source):
    return ([source / "README.md"] + sorted(source.glob("doc/*.md")) +
            [source / "doc" / "windows-readme.txt",
             source / "doc" / "quorvanta.1"])


def other_versions(source, version):
    """The (document, line number, version) of each release named by
    another version than version."""
    found = []
    for path in documents(source):
        text = path.read_text(encoding="utf-8")
        for number, line in enumerate(text.splitlines(), 1):
            for match in RELEASE_NAMES.finditer(line):
                if match.group(1) != version:
                    found.append((str(path.relative_to(source)), number,
                                  match.group(1)))
    return found


class VersionTest(unittest.TestCase):
    def test_documents_name_this_version(self):
        self.assertEqual([], other_versions(SOURCE, VERSION))

    def test_names_of_another_version_are_found(self):
        lines = {
            "quorvanta-1.0.0-windows-x86_64.zip": "1.0.0",
            "sudo apt install ./quorvanta_1.0.0_amd64.deb": "1.0.0",
            "prints its version (`quorvanta 1.0.0`)": "1.0.0",
            "git tag v1.0.0 && git push origin v1.0.0": "1.0.0",
            "https://example.org/quorvanta/1.0.0 tools/packages": "1.0.0",
            "manifests/q/Quorvanta/Quorvanta/1.0.0/": "1.0.0",
            "`pkg:nuget/quorvanta@1.0.0`": "1.0.0",
            "the package quorvanta.1.0.0.nupkg": "1.0.0",
            r".B quorvanta\-1.0.0\-windows\-arm64.zip": "1.0.0",
            # Not a release: a schema, a format, another program.
            "winget's manifest version 1.12.0": None,
            "CycloneDX 1.6 JSON": None,
            "wine-8.0.1 and dev1.0.0": None,
        }
        # Every other document read names another version on its second
        # line, each its own, so that a document left unread shows; the
        # changelog, which names every release, is not read.
        others = {
            "doc/a.md": "the tag v0.9.0",
            "doc/windows-readme.txt": "quorvanta-0.8.0-windows-i686.zip",
            "doc/quorvanta.1": '.TH QUORVANTA 1 2024-03-15 "quorvanta 0.7.0"',
            "doc/changelog": "  * The first release, quorvanta 0.6.0.",
        }
        with tempfile.TemporaryDirectory() as directory:
            source = pathlib.Path(directory)
            (source / "doc").mkdir()
            (source / "README.md").write_text("\n".join(lines) + "\n")
            for name, line in others.items():
                (source / name).write_text(f"quorvanta 1.1.0\n{line}\n")
            found = other_versions(source, "1.1.0")
        expected = [("README.md", number, version)
                    for number, version in enumerate(lines.values(), 1)
                    if version]
        # A line that names the release twice is reported twice.
        tag = list(lines).index("git tag v1.0.0 && git push origin v1.0.0")
        expected.insert(tag + 1, ("README.md", tag + 1, "1.0.0"))
        expected += [("doc/a.md", 2, "0.9.0"),
                     ("doc/windows-readme.txt", 2, "0.8.0"),
                     ("doc/quorvanta.1", 2, "0.7.0")]
        self.assertEqual(expected, found)


if __name__ == "__main__":
    SOURCE = pathlib.Path(sys.argv.pop(1)).resolve()
    VERSION = sys.argv.pop(1)
    unittest.main()

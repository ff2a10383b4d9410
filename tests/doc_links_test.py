#!/usr/bin/env python3
"""Checks that every relative link in README.md and doc/*.md resolves: the
file it names exists, and a #anchor names a heading of that file, by the
anchors GitHub makes from headings. And that the README links to every
document under doc/ (but the changelog, which the packages carry): a
document that nothing links to is one that no reader finds.

Usage: doc_links_test.py SOURCE_DIR [unittest options]
"""

import pathlib
import re
import sys
import tempfile
import unittest

SOURCE = pathlib.Path()

FENCE = re.compile(r"^ {0,3}(```|~~~)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)(?:\s+#+)?\s*$")
CODE_SPAN = re.compile(r"`[^`]*`")
# [text](target) and ![alt](target), with an optional "title".
INLINE_LINK = re.compile(r"\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
# [label]: target
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
EXTERNAL = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:|^//")


def outside_code(text):
    """The lines of Markdown text that are not in fenced code blocks."""
    fenced = False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced:
            yield line


def slug(heading):
    """GitHub's anchor for a heading's text: lower case, every character
    but letters, digits, blanks, hyphens and underscores left out, and each
    blank a hyphen."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    """The anchors of a Markdown file's headings; a repeated one gets -1,
    -2 and so on, as GitHub numbers them."""
    seen = {}
    result = set()
    for line in outside_code(path.read_text(encoding="utf-8")):
        match = HEADING.match(line)
        if not match:
            continue
        anchor = slug(match.group(2))
        if anchor in seen:
            seen[anchor] += 1
            anchor = "%s-%d" % (anchor, seen[anchor])
        else:
            seen[anchor] = 0
        result.add(anchor)
    return result


def relative_links(path):
    """The link targets in a Markdown file that are neither URLs nor in
    code."""
    for line in outside_code(path.read_text(encoding="utf-8")):
        line = CODE_SPAN.sub("", line)
        targets = INLINE_LINK.findall(line)
        reference = REFERENCE.match(line)
        if reference:
            targets.append(reference.group(1))
        for target in targets:
            if not EXTERNAL.match(target):
                yield target


def broken(path, target):
    """Why target, a link in path, does not resolve, or None."""
    name, _, anchor = target.partition("#")
    linked = (path.parent / name).resolve() if name else path
    if not linked.exists():
        return "no such file: %s" % linked
    if anchor:
        if linked.suffix != ".md" or linked.is_dir():
            return "an anchor into %s, which is no Markdown file" % linked
        if anchor not in anchors(linked):
            return "no heading #%s in %s" % (anchor, linked)
    return None


def documents(source):
    """The documents whose links are checked: README.md and doc/*.md."""
    return [source / "README.md"] + sorted(source.glob("doc/*.md"))


def broken_links(source):
    """The links of the documents under source that do not resolve, as
    (document, link, why), the document named relative to source."""
    found = []
    for path in documents(source):
        for target in relative_links(path):
            why = broken(path, target)
            if why:
                found.append((str(path.relative_to(source)), target, why))
    return found


def unlinked_documents(source):
    """The documents under doc/ that README.md does not link to, by name:
    doc/*.md, and the other documents a reader opens (README.txt's source,
    the manual page)."""
    readme = source / "README.md"
    linked = {(readme.parent / target.partition("#")[0]).resolve()
              for target in relative_links(readme)}
    wanted = sorted(set(source.glob("doc/*.md")) |
                    set(source.glob("doc/*.txt")) | set(source.glob("doc/*.1")))
    return [str(path.relative_to(source)) for path in wanted
            if path.resolve() not in linked]


class SlugTest(unittest.TestCase):
    def test_github_anchors(self):
        self.assertEqual("one-folder-one-tmpsetbat",
                         slug("One folder, one TMPSET.BAT"))
        self.assertEqual("the-exes-form", slug("The exe's form"))
        self.assertEqual("replacing-wmic-and-datetime",
                         slug("Replacing wmic and %DATE%/%TIME%"))
        self.assertEqual("windows-which-zip", slug("Windows: which zip"))
        self.assertEqual("linux-the-deb-or-the-targz",
                         slug("Linux: the .deb or the .tar.gz"))

    def test_repeated_headings_are_numbered(self):
        with tempfile.TemporaryDirectory() as directory:
            path = pathlib.Path(directory, "headings.md")
            path.write_text("# A\n```\n# B\n```\n## A\n### A #\n")
            self.assertEqual({"a", "a-1", "a-2"}, anchors(path))


class LinkTest(unittest.TestCase):
    def test_links_resolve(self):
        paths = documents(SOURCE)
        self.assertGreater(len(paths), 1, "no documents under doc/")
        self.assertTrue(list(relative_links(SOURCE / "README.md")),
                        "README.md links to nothing")
        self.assertEqual([], broken_links(SOURCE))

    def test_readme_links_every_document(self):
        self.assertEqual([], unlinked_documents(SOURCE))

    def test_unlinked_document_is_reported(self):
        # Linked with an anchor, in code, or not at all.
        with tempfile.TemporaryDirectory() as directory:
            source = pathlib.Path(directory)
            (source / "doc").mkdir()
            for name in ("a.md", "b.md", "c.md", "page.1", "read.txt",
                         "changelog"):
                (source / "doc" / name).write_text("# A\n")
            (source / "README.md").write_text(
                "# Title\n[A](doc/a.md#a), [page](doc/page.1)\n"
                "`[B](doc/b.md)`\n")
            self.assertEqual(["doc/b.md", "doc/c.md", "doc/read.txt"],
                             unlinked_documents(source))

    def test_missing_file_and_missing_anchor_are_reported(self):
        # The broken links are in doc/, past README.md, and one of them
        # names a file that exists: a check of README.md alone, or of files
        # without their anchors, reports less.
        with tempfile.TemporaryDirectory() as directory:
            source = pathlib.Path(directory)
            (source / "doc").mkdir()
            (source / "README.md").write_text(
                "# Title\n"
                "[Guide](doc/guide.md), [its use](doc/guide.md#use)\n")
            (source / "doc" / "guide.md").write_text(
                "# Guide\n## Use\n"
                "[Back](../README.md#title), [here](#use), [self](guide.md)\n"
                "[Gone](missing.md), [nowhere](../README.md#no-such-heading)\n"
                "```\n[in code](absent.md)\n```\n")
            self.assertEqual(
                [("doc/guide.md", "missing.md"),
                 ("doc/guide.md", "../README.md#no-such-heading")],
                [(document, link)
                 for document, link, _ in broken_links(source)])


if __name__ == "__main__":
    SOURCE = pathlib.Path(sys.argv.pop(1)).resolve()
    unittest.main()

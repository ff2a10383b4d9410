#!/usr/bin/env python3
"""Holds the documents to the facts of the program that they restate: how
long a run waits for a held TMPSET.BAT, which characters refuse a name, and
which packages a release holds.

Usage: prose_facts_test.py SOURCE_DIR PATH_TO_QUORVANTA [unittest options]

The wait is read from the source, src/platform.h (kMaxHeldFilePauses pauses
of kHeldFilePauseMilliseconds, the one constant both systems use); the
refused characters from the program itself, run with names that hold each
ASCII character. Every "about N seconds" and "N pauses of M ms" of the
documents (README.md, doc/*.md but the changelog, which keeps the past,
doc/quorvanta.1, doc/windows-readme.txt and the headers' comments in src/)
states the wait; each document's account of the refused names lists the
refused characters, no more and no fewer. Every package that the documents
name is one of the release's list, tools/release/release_artifacts.py, for the
project's version, and doc/packages-and-releasing.md says that tools/release/packages
makes each of them. Each check is also run with a figure changed, and must
fail there.
"""
import json
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = None
EXE = None

NUMBERS = ["zero", "one", "two", "three", "four", "five", "six", "seven",
           "eight", "nine", "ten"]

# Names of characters, as the documents write them out.
CHARACTER_WORDS = {"double quote": '"', "comma": ",", "semicolon": ";",
                   "equals sign": "="}

# Each document's account of the refused names: where it starts and ends,
# and how it writes a character.
ACCOUNTS = [
    ("README.md", "### Refused names", "```", "markdown"),
    ("doc/behaviour.md", "## Names SET would not take", "```", "markdown"),
    ("doc/quorvanta.1", ".SS Refused names", ".PP", "roff"),
    ("doc/windows-readme.txt", "Names that are refused", "    Quorvanta:",
     "text"),
    # The reasons' comments name the characters of the first byte.
    ("src/command_line.h", "kSwitch,", "kOnlyBlanks", "quoted"),
    ("src/command_line.h", "// Returns why the command processor",
     "Refusal check_name", "text"),
]


def documents(root):
    """The texts that may restate a fact of the program, by path."""
    root = Path(root)
    paths = [root / "README.md", root / "doc" / "quorvanta.1",
             root / "doc" / "windows-readme.txt",
             *sorted((root / "doc").glob("*.md")),
             *sorted((root / "src").glob("*.h"))]
    return {str(p.relative_to(root)): p.read_text() for p in paths}


def held_file_wait(root):
    """(pauses, milliseconds) of the held-file wait, from src/platform.h."""
    source = (Path(root) / "src" / "platform.h").read_text()
    pauses = re.search(r"constexpr int kMaxHeldFilePauses = (\d+);", source)
    pause = re.search(r"constexpr int kHeldFilePauseMilliseconds = (\d+);",
                      source)
    return int(pauses.group(1)), int(pause.group(1))


def seconds_in_words(seconds):
    """How the documents may write a whole number of seconds."""
    whole = round(seconds)
    words = {str(whole)}
    if whole < len(NUMBERS):
        words.add(NUMBERS[whole])
    return words


def wait_faults(texts, pauses, milliseconds):
    """What in texts states the wait otherwise than pauses pauses of
    milliseconds ms, each fault a line; and a document for users that does
    not state it at all."""
    faults = []
    said = seconds_in_words(pauses * milliseconds / 1000)
    for name, text in texts.items():
        flat = " ".join(text.split())
        for match in re.finditer(r"about (\w+) seconds?\b", flat):
            if match.group(1).lower() not in said:
                faults.append(f"{name}: '{match.group(0)}': the wait is "
                              f"{pauses} pauses of {milliseconds} ms")
        for match in re.finditer(r"(\d+) pauses of (\d+) ms", flat):
            if (int(match.group(1)), int(match.group(2))) != \
                    (pauses, milliseconds):
                faults.append(f"{name}: '{match.group(0)}': the wait is "
                              f"{pauses} pauses of {milliseconds} ms")
    for name in ("README.md", "doc/behaviour.md", "doc/quorvanta.1",
                 "doc/windows-readme.txt"):
        if not re.search(r"about \w+ seconds?\b", " ".join(
                texts[name].split())):
            faults.append(f"{name}: the wait is not stated")
    return faults


def account(text, start, end):
    """The part of text from the line that holds start to the next one that
    holds end, or None."""
    at = text.find(start)
    if at < 0:
        return None
    stop = text.find(end, at + len(start))
    return text[at:stop if stop >= 0 else len(text)]


def characters_named(part, form):
    """The characters that part names one by one: each on its own (in code,
    in quotes, or alone between blanks, as the form writes them) or by its
    name. Letters and digits are never among them."""
    found = set()
    if form == "markdown":
        for code in re.findall(r"`([^`]+)`", part):
            found |= {t for t in code.split() if len(t) == 1}
    elif form == "roff":
        for line in part.splitlines():
            if line.startswith(".B "):
                found |= {t.replace(r"\(ha", "^") for t in line[3:].split()
                          if len(t.replace(r"\(ha", "^")) == 1}
    elif form == "text":
        for token in part.split():
            if len(token) > 1:
                token = token.rstrip(",")
            quoted = re.fullmatch(r'"(.)"', token)
            found |= {quoted.group(1)} if quoted else \
                {token} if len(token) == 1 else set()
    elif form == "quoted":
        found |= set(re.findall(r"'(.)'", part))
    if form in ("roff", "text"):
        flat = " ".join(part.split())
        found |= {c for word, c in CHARACTER_WORDS.items() if word in flat}
    return {c for c in found if not c.isalnum()}


def control_codes_stated(part):
    """The control codes that part gives as "1 to 31, 127" or "1 to 31 and
    127", or None where it gives none."""
    match = re.search(r"(\d+) to (\d+)(?:,| and| or) (\d+)",
                      " ".join(part.split()))
    if not match:
        return None
    first, last, other = map(int, match.groups())
    return set(range(first, last + 1)) | {other}


def character_faults(texts, refused, controls):
    """What in the documents' accounts of the refused names lists other
    characters than refused (for the comments of the reasons, those of the
    first byte alone), or other control codes than controls."""
    faults = []
    for name, start, end, form in ACCOUNTS:
        part = account(texts[name], start, end)
        if part is None:
            faults.append(f"{name}: no account of the refused names "
                          f"(from {start!r})")
            continue
        expected = refused["first"] if form == "quoted" else \
            refused["any"] | refused["first"]
        named = characters_named(part, form)
        if named != expected:
            faults.append(
                f"{name}: names {' '.join(sorted(named))}; the program "
                f"refuses {' '.join(sorted(expected))}")
        codes = control_codes_stated(part)
        if codes is not None and codes != controls:
            faults.append(f"{name}: gives the control codes "
                          f"{min(codes)} to {max(codes)}; the program "
                          f"refuses {sorted(controls)}")
    return faults


def refused_characters(exe):
    """What the program refuses, by running it: {"any": the characters
    refused anywhere in a name, "first": those refused as its first byte},
    and the control codes refused."""
    refused = {"any": set(), "first": set()}
    controls = set()
    with tempfile.TemporaryDirectory() as folder:
        def says(name):
            done = subprocess.run([exe, name], cwd=folder,
                                  capture_output=True, env={"TZ": "UTC"})
            return done.returncode, done.stderr
        for code in range(1, 128):
            character = chr(code)
            status, said = says(f"A{character}B")
            if status == 1 and b"unsafe control character" in said:
                controls.add(code)
            elif status == 1 and b"unsafe character" in said:
                refused["any"].add(character)
            elif status == 0 and not character.isspace():
                # After a blank, which SET skips as well: a first byte
                # that is no option's.
                status, said = says(f" {character}B")
                if status == 1 and b"starts with" in said:
                    refused["first"].add(character)
    return refused, controls


# A package's file name as the documents write it: the program, the version,
# and the package's own ending (a package's SBOM or signature starts so too).
PACKAGE_NAME = re.compile(r"quorvanta[-_.][0-9][0-9A-Za-z.~+_-]*?"
                          r"\.(?:tar\.gz|deb|zip|nupkg)\b")


def release_packages(root):
    """The file names of the release's packages, from its list, or None
    where the work tree has no list."""
    listing = Path(root) / "tools" / "release" / "release_artifacts.py"
    if not listing.is_file():
        return None
    said = subprocess.run([sys.executable, str(listing), "--json"],
                          check=True, stdout=subprocess.PIPE, text=True).stdout
    return {artifact["file"] for artifact in json.loads(said)}


def package_faults(texts, packages):
    """What in texts names a package that is not one of packages, and which
    of packages the account of what tools/release/packages makes leaves out."""
    faults = []
    for name, text in texts.items():
        for found in sorted(set(PACKAGE_NAME.findall(text)) - packages):
            faults.append(f"{name}: names {found}, which the release does "
                          f"not hold")
    made = account(texts["doc/packages-and-releasing.md"], "It makes ", "\n\n")
    named = set(PACKAGE_NAME.findall(made or ""))
    for missing in sorted(packages - named):
        faults.append(f"doc/packages-and-releasing.md: what tools/release/packages "
                      f"makes leaves out {missing}")
    return faults


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.texts = documents(ROOT)
        cls.packages = release_packages(ROOT)

    def setUp(self):
        if self.packages is None:
            self.skipTest("no list of the release's packages "
                          "(tools/release/release_artifacts.py)")

    def test_documents_name_the_packages_of_the_release(self):
        self.assertEqual([], package_faults(self.texts, self.packages))

    def test_another_version_or_a_package_more_is_found(self):
        version = re.search(r"project\(quorvanta VERSION (\S+)", (
            ROOT / "CMakeLists.txt").read_text()).group(1)
        older = {p.replace(version, "0.9.0") for p in self.packages}
        faults = package_faults(self.texts, older)
        for name in ("README.md", "doc/packages-and-releasing.md"):
            with self.subTest(document=name):
                self.assertTrue([f for f in faults
                                 if f.startswith(f"{name}: names ")])
        more = self.packages | {f"quorvanta-{version}.zip"}
        self.assertEqual(
            [f"doc/packages-and-releasing.md: what tools/release/packages makes "
             f"leaves out quorvanta-{version}.zip"],
            package_faults(self.texts, more))


class HeldFileWait(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.texts = documents(ROOT)
        cls.pauses, cls.milliseconds = held_file_wait(ROOT)

    def test_documents_state_the_wait_of_the_source(self):
        self.assertEqual([], wait_faults(self.texts, self.pauses,
                                         self.milliseconds))

    def test_another_wait_is_found_in_every_statement(self):
        # Every statement of the wait, each of the documents', differs from
        # a wait half as long again.
        faults = wait_faults(self.texts, self.pauses * 3 // 2,
                             self.milliseconds)
        for name in ("README.md", "doc/behaviour.md", "doc/quorvanta.1",
                     "doc/windows-readme.txt", "doc/speed.md",
                     "src/platform.h"):
            with self.subTest(document=name):
                self.assertTrue([f for f in faults if f.startswith(name)])

    def test_pauses_of_another_length_are_found(self):
        # The same number of pauses, each a millisecond longer: every
        # statement of the pauses says otherwise.
        statement = f"{self.pauses} pauses of {self.milliseconds} ms"
        stating = [name for name, text in self.texts.items()
                   if statement in " ".join(text.split())]
        self.assertTrue(stating, f"no document says {statement!r}")
        faults = wait_faults(self.texts, self.pauses, self.milliseconds + 1)
        for name in stating:
            with self.subTest(document=name):
                self.assertIn(f"{name}: '{statement}': the wait is "
                              f"{self.pauses} pauses of "
                              f"{self.milliseconds + 1} ms", faults)

    def test_a_document_with_other_milliseconds_is_found(self):
        statement = f"{self.pauses} pauses of {self.milliseconds} ms"
        wrong = f"{self.pauses} pauses of {self.milliseconds * 2} ms"
        for name, text in self.texts.items():
            flat = " ".join(text.split())
            if statement not in flat:
                continue
            with self.subTest(document=name):
                texts = dict(self.texts, **{name: flat.replace(
                    statement, wrong, 1)})
                self.assertEqual([f"{name}: '{wrong}': the wait is "
                                  f"{statement}"],
                                 wait_faults(texts, self.pauses,
                                             self.milliseconds))

    def test_a_document_changed_is_found(self):
        texts = dict(self.texts)
        texts["README.md"] = texts["README.md"].replace(
            "about two seconds", "about three seconds", 1)
        self.assertIn("about three seconds", texts["README.md"])
        faults = wait_faults(texts, self.pauses, self.milliseconds)
        self.assertEqual(1, len(faults), faults)
        self.assertRegex(faults[0], r"^README\.md: 'about three seconds'")
        texts["README.md"] = re.sub(r"about \w+ seconds?", "a while",
                                    texts["README.md"])
        self.assertIn("README.md: the wait is not stated",
                      wait_faults(texts, self.pauses, self.milliseconds))


class RefusedCharacters(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.texts = documents(ROOT)
        cls.refused, cls.controls = refused_characters(EXE)

    def test_program_refuses_what_its_messages_name(self):
        # The run itself found something to hold the documents to.
        self.assertIn("&", self.refused["any"])
        self.assertIn("/", self.refused["first"])
        self.assertEqual(set(range(1, 32)) | {127}, self.controls)

    def test_documents_list_the_refused_characters(self):
        self.assertEqual([], character_faults(self.texts, self.refused,
                                              self.controls))

    def test_a_character_more_or_less_is_found(self):
        cases = {
            "the program refuses one more": (
                self.texts, dict(self.refused,
                                 any=self.refused["any"] | {"!"}),
                len(ACCOUNTS) - 1),
            "a document leaves one out": (
                dict(self.texts, **{"doc/behaviour.md": self.texts[
                    "doc/behaviour.md"].replace("`& | < > ^ % \"`",
                                                "`& | < > %  \"`", 1)}),
                self.refused, 1),
            "a document names another first byte": (
                dict(self.texts, **{"doc/windows-readme.txt": self.texts[
                    "doc/windows-readme.txt"].replace(
                        "a leading comma", "a leading colon : , comma", 1)}),
                self.refused, 1),
        }
        for case, (texts, refused, count) in cases.items():
            with self.subTest(case):
                self.assertEqual(count, len(character_faults(
                    texts, refused, self.controls)))

    def test_other_control_codes_are_found(self):
        faults = character_faults(self.texts, self.refused,
                                  set(range(1, 32)))
        self.assertEqual(["doc/behaviour.md", "doc/quorvanta.1",
                          "src/command_line.h"],
                         [f.split(":")[0] for f in faults])


if __name__ == "__main__":
    ROOT = Path(sys.argv.pop(1)).resolve()
    EXE = str(Path(sys.argv.pop(1)).resolve())
    unittest.main()

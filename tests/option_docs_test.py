#!/usr/bin/env python3
"""Checks that the lists of the options and of the pattern's tokens in the
manual page (doc/quorvanta.1) and in the Windows zip's README.txt
(doc/windows-readme.txt) are the lines of the table that the program's help
text is printed from (src/option_table.h): the same names in the same order,
each with its help line word for word, and nothing more in the list.

In the manual page a list is the .TP paragraphs of one section or
subsection: the tag is the name, the first line after it the help line. In
README.txt a list is a run of lines of one indentation, each a name, two
blanks or more and the help line, as the program's help text shows them.
The list that starts with the table's first name is the one checked, and
each document must have one.

Usage: option_docs_test.py SOURCE_DIR [unittest options]
"""

import ast
import pathlib
import re
import shutil
import sys
import tempfile
import unittest

SOURCE = pathlib.Path()

TABLE = pathlib.Path("src", "option_table.h")
MANUAL_PAGE = pathlib.Path("doc", "quorvanta.1")
README_TXT = pathlib.Path("doc", "windows-readme.txt")

# The table's arrays, and what their entries are called in a report.
ARRAYS = {"kOptions": "option", "kTokens": "token"}

C_STRING = r'"(?:[^"\\]|\\.)*"'
# {Id, "name", "help"}, one entry on one line.
TABLE_ENTRY = re.compile(r"^\s*\{\w+::\w+,\s*(%s),\s*(%s)\},?\s*$" %
                         (C_STRING, C_STRING))
ARRAY_START = re.compile(r"^\s*constexpr\s+\w+\s+(\w+)\[\]\s*=\s*\{\s*$")

# man(7) macros whose arguments are joined with blanks, and those that
# alternate two fonts and join them with nothing.
JOINED_WITH_BLANKS = {"B", "I"}
ALTERNATING = {"BI", "IB", "BR", "RB", "IR", "RI"}
ESCAPES = {r"\-": "-", r"\(aq": "'", r"\(dq": '"', r"\(ha": "^",
           r"\(ti": "~", r"\e": "\\", r"\&": "", r"\fB": "", r"\fI": "",
           r"\fR": "", r"\fP": ""}
ESCAPE = re.compile("|".join(re.escape(e) for e in ESCAPES))

README_LINE = re.compile(r"^( +)(\S+) {2,}(\S.*?)\s*$")


def table(text):
    """The entries of each array of the option table, as (name, help)
    lists by array name. Every line between an array's opening and its
    closing "};" must be one entry (or blank): an entry written across two
    lines would otherwise go unchecked."""
    arrays = {}
    lines = iter(text.splitlines())
    for line in lines:
        start = ARRAY_START.match(line)
        if not start or start.group(1) not in ARRAYS:
            continue
        entries = arrays.setdefault(start.group(1), [])
        for entry in lines:
            if entry.strip() == "};":
                break
            match = TABLE_ENTRY.match(entry)
            if not match and entry.strip():
                raise ValueError("%s: a line of %s that is no entry "
                                 "{Id, \"name\", \"help\"}: %r" %
                                 (TABLE, start.group(1), entry))
            if match:
                entries.append(tuple(ast.literal_eval(s)
                                     for s in match.groups()))
    for name in ARRAYS:
        if not arrays.get(name):
            raise ValueError("%s: no entries of %s" % (TABLE, name))
    return arrays


def roff_arguments(text):
    """The arguments of a macro line after the macro's name: words split at
    blanks, or quoted, with "" a quote inside quotes."""
    return [a.replace('""', '"') if a.startswith('"') else a
            for a in (m.group(1) if m.group(1) is not None else m.group(2)
                      for m in re.finditer(r'"((?:[^"]|"")*)"|(\S+)', text))]


def roff_text(line):
    """The text that one line of a manual page shows: a font macro's
    arguments joined, escapes replaced. Any other macro or escape is an
    error, so that nothing unread passes as equal."""
    if line.startswith("."):
        macro, _, rest = line[1:].partition(" ")
        arguments = roff_arguments(rest)
        if macro in JOINED_WITH_BLANKS:
            line = " ".join(arguments)
        elif macro in ALTERNATING:
            line = "".join(arguments)
        else:
            raise ValueError("a macro this check cannot read: %r" % line)
    if "\\" in ESCAPE.sub("", line):
        raise ValueError("an escape this check cannot read: %r" % line)
    return ESCAPE.sub(lambda m: ESCAPES[m.group(0)], line)


def manual_page_lists(text):
    """The .TP lists of a manual page: for each section and subsection that
    has any, its (tag, first line of the paragraph) pairs, as roff."""
    lists = []
    current = []
    lines = [l for l in text.splitlines() if not l.startswith('.\\"')]
    for i, line in enumerate(lines):
        if line.startswith((".SH", ".SS")):
            if current:
                lists.append(current)
            current = []
        elif line == ".TP" and i + 2 < len(lines):
            current.append((lines[i + 1], lines[i + 2]))
    if current:
        lists.append(current)
    return lists


def readme_lists(text):
    """The lists of README.txt: runs of lines of one indentation, each a
    name, two blanks or more and its text."""
    lists = []
    current, indentation = [], None
    for line in text.splitlines():
        match = README_LINE.match(line)
        if match and match.group(1) == indentation:
            current.append(match.group(2, 3))
            continue
        if current:
            lists.append(current)
        current, indentation = [], None
        if match:
            current, indentation = [match.group(2, 3)], match.group(1)
    if current:
        lists.append(current)
    return lists


def starts_with(found, name, shown):
    """Whether the list found starts with name, as shown reads it."""
    try:
        return shown(found[0][0]) == name
    except ValueError:
        return False


def compared(document, kind, found, entries):
    """What differs between a document's list found and the table's entries,
    as lines of a report."""
    if found == entries:
        return []
    report = []
    for i, (got, want) in enumerate(zip(found, entries)):
        if got != want:
            report.append("%s: %s %d reads %r, the table's line %r" %
                          (document, kind, i + 1, got, want))
    if len(found) != len(entries):
        report.append("%s: %d %ss in the list, %d in the table" %
                      (document, len(found), kind, len(entries)))
    return report


def differences(source):
    """Where the manual page's and README.txt's lists differ from the
    option table under source, as lines of a report."""
    arrays = table((source / TABLE).read_text(encoding="utf-8"))
    documents = {
        MANUAL_PAGE: (manual_page_lists(
            (source / MANUAL_PAGE).read_text(encoding="utf-8")), roff_text),
        README_TXT: (readme_lists(
            (source / README_TXT).read_text(encoding="utf-8")), str),
    }
    report = []
    for document, (lists, shown) in documents.items():
        for array, kind in ARRAYS.items():
            entries = arrays[array]
            # A list is the one of this table where it starts with the
            # table's first name. Other lists (the manual page's of exit
            # statuses and messages) may hold what this check cannot read.
            checked = [[(shown(name), shown(line)) for name, line in found]
                       for found in lists
                       if starts_with(found, entries[0][0], shown)]
            if not checked:
                report.append("%s: no list of the %ss that starts with %s" %
                              (document, kind, entries[0][0]))
            for found in checked:
                report += compared(document, kind, found, entries)
    return report


class ReadingTest(unittest.TestCase):
    def test_roff_lines_read_as_shown(self):
        cases = [(r".BI /F: PATTERN", "/F:PATTERN"),
                 (r".B /ISO", "/ISO"),
                 (r'.B "two words"', "two words"),
                 (r".BR /PRINT ,", "/PRINT,"),
                 (r"year, four digits", "year, four digits"),
                 (r"2024\-03\-15T09:30:05+01:00", "2024-03-15T09:30:05+01:00"),
                 (r"\fIEnvVar\fP_YEAR \(aqx\(aq", "EnvVar_YEAR 'x'")]
        for line, shown in cases:
            with self.subTest(line=line):
                self.assertEqual(shown, roff_text(line))

    def test_unread_roff_is_an_error(self):
        for line in (r"a \(em b", r"\*(Tm", ".IP x", r".B \s-1x"):
            with self.subTest(line=line):
                with self.assertRaises(ValueError):
                    roff_text(line)

    def test_table_entry_on_two_lines_is_an_error(self):
        text = ("constexpr OptionEntry kOptions[] = {\n"
                '    {OptionId::kIso, "/ISO",\n'
                '     "the value is ISO 8601"},\n'
                "};\n"
                "constexpr TokenEntry kTokens[] = {\n"
                '    {Token::kYear, "yyyy", "year, four digits"},\n'
                "};\n")
        with self.assertRaises(ValueError):
            table(text)

    def test_table_read_with_escapes(self):
        text = ("constexpr OptionEntry kOptions[] = {\n"
                '    {OptionId::kIso, "/ISO", "a \\"quoted\\" word"},\n'
                "\n"
                '    {OptionId::kUtc, "/UTC", "back\\\\slash"}\n'
                "};\n"
                "constexpr TokenEntry kTokens[] = {\n"
                '    {Token::kYear, "yyyy", "year, four digits"},\n'
                "};\n")
        self.assertEqual(
            {"kOptions": [("/ISO", 'a "quoted" word'),
                          ("/UTC", "back\\slash")],
             "kTokens": [("yyyy", "year, four digits")]}, table(text))


class DocumentsTest(unittest.TestCase):
    def test_documents_hold_the_table(self):
        self.assertEqual([], differences(SOURCE))

    def seeded(self, change):
        """The report on a copy of the three files with change(document
        path, text) applied to each document."""
        with tempfile.TemporaryDirectory() as directory:
            copy = pathlib.Path(directory)
            for path in (TABLE, MANUAL_PAGE, README_TXT):
                (copy / path.parent).mkdir(parents=True, exist_ok=True)
                shutil.copy(SOURCE / path, copy / path)
            for path in (MANUAL_PAGE, README_TXT):
                text = (copy / path).read_text(encoding="utf-8")
                (copy / path).write_text(change(path, text), encoding="utf-8")
            return differences(copy)

    def test_a_changed_help_line_is_reported(self):
        # The help line of the last token: an off-by-one in the comparison
        # would miss it.
        entries = table((SOURCE / TABLE).read_text(encoding="utf-8"))
        name, help_line = entries["kTokens"][-1]

        def change(path, text):
            written = help_line.replace("-", r"\-") \
                if path == MANUAL_PAGE else help_line
            changed, count = re.subn("(?m)%s$" % re.escape(written),
                                     written + " changed", text)
            self.assertGreater(count, 0, path)
            return changed
        report = self.seeded(change)
        self.assertEqual(
            ["%s: token %d reads %r, the table's line %r" %
             (path, len(entries["kTokens"]), (name, help_line + " changed"),
              (name, help_line))
             for path in (MANUAL_PAGE, README_TXT)], report)

    def test_a_missing_and_an_extra_option_are_reported(self):
        entries = table((SOURCE / TABLE).read_text(encoding="utf-8"))
        name, help_line = entries["kOptions"][-1]

        def change(path, text):
            if path == MANUAL_PAGE:
                # One more option after the last one, in the same list.
                return text.replace(
                    ".TP\n.B %s\n%s\n" % (name, help_line),
                    ".TP\n.B %s\n%s\n.TP\n.B /EXTRA\nnot in the table\n" %
                    (name, help_line), 1)
            # README.txt without the last option's line.
            return re.sub(r"(?m)^ +%s {2,}%s\n" % (re.escape(name),
                                                   re.escape(help_line)),
                          "", text)
        report = self.seeded(change)
        count = len(entries["kOptions"])
        self.assertEqual(
            ["%s: %d options in the list, %d in the table" %
             (MANUAL_PAGE, count + 1, count),
             "%s: %d options in the list, %d in the table" %
             (README_TXT, count - 1, count)], report)

    def test_a_document_without_the_list_is_reported(self):
        entries = table((SOURCE / TABLE).read_text(encoding="utf-8"))
        first = entries["kOptions"][0][0]
        report = self.seeded(
            lambda path, text: text.replace(first, "/RENAMED")
            if path == README_TXT else text)
        self.assertEqual(["%s: no list of the options that starts with %s" %
                          (README_TXT, first)], report)


if __name__ == "__main__":
    SOURCE = pathlib.Path(sys.argv.pop(1)).resolve()
    unittest.main()

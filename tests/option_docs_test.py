#!/usr/bin/env python3
"""Holds the documents to the source where they restate it.

- The lists of the options and of the pattern's tokens in the README
  (README.md), doc/behaviour.md, the manual page (doc/quorvanta.1) and the
  Windows zip's README.txt (doc/windows-readme.txt) are the lines of the
  table that the program's help text is printed from (src/option_table.h):
  the same names in the same order, each with its help line word for word,
  and nothing more in the list.
- The usage text's three lines, wherever a document shows them (a line that
  starts with "Usage: " and the two after it), are those of the program
  (src/usage_text.h).
- The suffixes of /PARTS, wherever a document lists them, are those of the
  table, all of them and in its order.
- The longest value, wherever a document states it ("a value over 64
  bytes"), is the program's, kMaxValueLength (src/stamp.h).

In the manual page a list is the .TP paragraphs of one section or
subsection: the tag is the name, the first line after it the help line. In
README.txt a list is a run of lines of one indentation, each a name, blanks
and the help line, as the program's help text shows them. In a Markdown
document a list is a table: its first column the name, its second the help
line. The list that holds the table's first name is the one checked, from
that name on, and each of the four documents must have one.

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
README = pathlib.Path("README.md")
BEHAVIOUR = pathlib.Path("doc", "behaviour.md")
CHANGELOG = pathlib.Path("doc", "changelog")

# The documents that hold the lists of the options and tokens.
LISTING_DOCUMENTS = (README, BEHAVIOUR, MANUAL_PAGE, README_TXT)

# The table's arrays, and what their entries are called in a report.
ARRAYS = {"kOptions": "option", "kTokens": "token"}
PARTS_ARRAY = "kParts"

C_STRING = r'"(?:[^"\\]|\\.)*"'
# {Id, "name", ..., "help"}: one entry on one line, its fields C strings or
# numbers.
TABLE_ENTRY = re.compile(r"^\s*\{\w+::\w+((?:,\s*(?:%s|\d+))+)\},?\s*$" %
                         C_STRING)
FIELD = re.compile(r"%s|\d+" % C_STRING)
ARRAY_START = re.compile(r"^\s*constexpr\s+\w+\s+(\w+)\[\]\s*=\s*\{\s*$")
# In a help line, what stands for the suffixes of /PARTS.
PARTS_MARK = "\1"

# The usage text's lines and the longest value, as the source defines them.
USAGE_LINE = re.compile(r"(?m)^#define\s+QUORVANTA_USAGE_(\d+)\s+((?:%s\s*)+)$" %
                        C_STRING)
VALUE_LIMIT = re.compile(r"constexpr\s+size_t\s+kMaxValueLength\s*=\s*(\d+)\s*;")

# man(7) macros whose arguments are joined with blanks, and those that
# alternate two fonts and join them with nothing.
JOINED_WITH_BLANKS = {"B", "I"}
ALTERNATING = {"BI", "IB", "BR", "RB", "IR", "RI"}
ESCAPES = {r"\-": "-", r"\(aq": "'", r"\(dq": '"', r"\(ha": "^",
           r"\(ti": "~", r"\e": "\\", r"\&": "", r"\fB": "", r"\fI": "",
           r"\fR": "", r"\fP": ""}
ESCAPE = re.compile("|".join(re.escape(e) for e in ESCAPES))

README_LINE = re.compile(r"^( +)(\S+) +(\S.*?)\s*$")

FENCE = re.compile(r"^ {0,3}(```|~~~)")
TABLE_ROW = re.compile(r"^\s*\|(.*)\|\s*$")
TABLE_RULE = re.compile(r"^\s*\|(?:\s*:?-+:?\s*\|)+\s*$")
CELL_BAR = re.compile(r"(?<!\\)\|")

# A suffix of /PARTS as a document names it: after a name (DAY_YEAR,
# EnvVar_YEAR) or alone (_YEAR), but not inside a longer name
# (SOURCE_DATE_EPOCH) or in a variable's use (%DT_YEAR%, !DT_YEAR!), which
# names one part and lists none.
PART_WORD = re.compile(r"(?<![\w%!])(?:[A-Za-z][A-Za-z0-9]*)?(_[A-Z]+)"
                       r"(?![\w%!])")
# Two suffixes no further apart than this belong to one list, where no blank
# line stands between them.
PART_GAP = 40
# A statement of the longest value: "value" or "pattern" and, in the same
# clause, the number of bytes.
LIMIT_STATEMENT = re.compile(r"\b(?:value|pattern)[^.;:()]*?\b(\d+)[- ]bytes?\b",
                             re.IGNORECASE)


def c_string(literal):
    """The bytes of a C string literal, as Python text."""
    return ast.literal_eval(literal)


def table(text):
    """The entries of each array of the option table: for kOptions and
    kTokens (name, help) lists, the help line as the program prints it; for
    kParts the suffixes. Every line between an array's opening and its
    closing "};" must be one entry (or blank): an entry written across two
    lines would otherwise go unchecked."""
    arrays = {}
    lines = iter(text.splitlines())
    for line in lines:
        start = ARRAY_START.match(line)
        if not start or start.group(1) not in (*ARRAYS, PARTS_ARRAY):
            continue
        entries = arrays.setdefault(start.group(1), [])
        for entry in lines:
            if entry.strip() == "};":
                break
            match = TABLE_ENTRY.match(entry)
            if not match and entry.strip():
                raise ValueError("%s: a line of %s that is no entry "
                                 "{Id, \"name\", ..., \"help\"}: %r" %
                                 (TABLE, start.group(1), entry))
            if match:
                strings = [c_string(s) for s in FIELD.findall(match.group(1))
                           if s.startswith('"')]
                entries.append(strings)
    for name in (*ARRAYS, PARTS_ARRAY):
        if not arrays.get(name):
            raise ValueError("%s: no entries of %s" % (TABLE, name))
    suffixes = [strings[0] for strings in arrays.pop(PARTS_ARRAY)]
    result = {"kParts": suffixes}
    for name in ARRAYS:
        result[name] = [(strings[0], help_line(strings[-1], suffixes))
                        for strings in arrays[name]]
    return result


def help_line(help, suffixes):
    """A help line as the program prints it: the mark of the parts as the
    first suffix and then each other after a blank (EnvVar_YEAR _MONTH)."""
    return help.replace(PARTS_MARK, " ".join(suffixes))


def source_facts(source):
    """The usage text's lines and the longest value, from the program's
    source under source: QUORVANTA_USAGE_1, QUORVANTA_USAGE_2 and so on
    (src/usage_text.h), and kMaxValueLength (src/stamp.h)."""
    usage = {}
    limit = None
    for path in sorted((source / "src").glob("*.[ch]*")):
        # A macro's lines joined where they are continued.
        text = path.read_text(encoding="utf-8").replace("\\\n", " ")
        for number, literals in USAGE_LINE.findall(text):
            usage[int(number)] = "".join(c_string(s) for s in
                                         re.findall(C_STRING, literals))
        match = VALUE_LIMIT.search(text)
        if match:
            limit = int(match.group(1))
    if not usage or sorted(usage) != list(range(1, len(usage) + 1)):
        raise ValueError("src/: no usage text QUORVANTA_USAGE_1, "
                         "QUORVANTA_USAGE_2, ...")
    if limit is None:
        raise ValueError("src/: no kMaxValueLength")
    return [usage[n] for n in sorted(usage)], limit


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


def roff_prose(text):
    """The text of a manual page, roughly as it reads: comments and
    request lines without text left out, font macros' arguments and
    escapes read where this check can, the rest as it stands."""
    shown = []
    for line in text.splitlines():
        if line.startswith('.\\"'):
            continue
        try:
            shown.append(roff_text(line))
        except ValueError:
            if not line.startswith("."):
                shown.append(ESCAPE.sub(lambda m: ESCAPES[m.group(0)], line))
    return "\n".join(shown)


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
    name, blanks and its text."""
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


def outside_code(text):
    """The lines of Markdown text that are not in fenced code blocks."""
    fenced = False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced:
            yield line


def markdown_cell(cell):
    """A table cell's text as shown: code spans' backticks dropped, "\\|"
    a bar. Any other backslash is an error, so that nothing unread passes
    as equal."""
    text = cell.strip().replace("`", "")
    if "\\" in text.replace("\\|", ""):
        raise ValueError("an escape this check cannot read: %r" % cell)
    return text.replace("\\|", "|")


def markdown_lists(text):
    """The tables of a Markdown document: for each, its rows below the
    header as (first cell, second cell) pairs, unread."""
    lists = []
    current = None
    for line in list(outside_code(text)) + [""]:
        row = TABLE_ROW.match(line)
        if row and current is None:
            current = []  # The header.
        elif row and TABLE_RULE.match(line):
            continue
        elif row:
            cells = CELL_BAR.split(row.group(1))
            current.append((cells[0], cells[1] if len(cells) > 1 else ""))
        elif current is not None:
            if current:
                lists.append(current)
            current = None
    return lists


def from_first(found, name, shown):
    """The list found from the entry named name on, as shown reads it, or
    None where name is not one of its names."""
    for i, (tag, _) in enumerate(found):
        try:
            if shown(tag) == name:
                return [(shown(tag), shown(line)) for tag, line in found[i:]]
        except ValueError:
            continue
    return None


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


def document_lists(source, document):
    """The lists of a document, and the reading of its cells."""
    text = (source / document).read_text(encoding="utf-8")
    if document == MANUAL_PAGE:
        return manual_page_lists(text), roff_text
    if document == README_TXT:
        return readme_lists(text), str
    return markdown_lists(text), markdown_cell


def list_differences(source, arrays):
    """Where the documents' lists of the options and tokens differ from the
    option table, as lines of a report."""
    report = []
    for document in LISTING_DOCUMENTS:
        lists, shown = document_lists(source, document)
        for array, kind in ARRAYS.items():
            entries = arrays[array]
            # The list of this table is the one that holds the table's first
            # name. Other lists (the manual page's of exit statuses, the
            # README's of zips) may hold what this check cannot read.
            checked = [c for c in (from_first(found, entries[0][0], shown)
                                   for found in lists) if c is not None]
            if not checked:
                report.append("%s: no list of the %ss that holds %s" %
                              (document, kind, entries[0][0]))
            for found in checked:
                report += compared(document, kind, found, entries)
    return report


def prose_documents(source):
    """Every document that may restate the usage, the parts or the limit,
    as (path, its text as it reads): README.md, doc/*.md, the manual page and
    README.txt. The changelog keeps what each release did, and is left
    out."""
    paths = [README, *sorted(p.relative_to(source)
                             for p in (source / "doc").glob("*.md")),
             MANUAL_PAGE, README_TXT]
    texts = []
    for path in paths:
        text = (source / path).read_text(encoding="utf-8")
        texts.append((path, roff_prose(text) if path == MANUAL_PAGE
                      else text))
    return texts


def usage_statements(text):
    """Each place in text that shows the usage text: the line that starts
    with "Usage: " (after any indentation) and the two after it, as
    (line number, the three lines without their indentation)."""
    lines = text.splitlines()
    found = []
    for i, line in enumerate(lines):
        if line.lstrip().startswith("Usage: "):
            found.append((i + 1, [l.strip() for l in lines[i:i + 3]]))
    return found


def part_lists(text, suffixes):
    """The lists of /PARTS's suffixes in text: runs of two suffixes or more,
    one of them at least among suffixes, each no more than PART_GAP
    characters after the one before, with no blank line between, and after
    the same name as the others or after none (DAY_YEAR DAY_MONTH,
    EnvVar_YEAR _MONTH), as (line number, the suffixes). Where no suffix of
    a run is one of /PARTS's (QUORVANTA_PUBLISHER, QUORVANTA_HOMEPAGE), the
    run is about something else."""
    runs = []
    current, end, line, name = [], None, 0, ""
    for match in PART_WORD.finditer(text):
        gap = text[end:match.start()] if end is not None else ""
        word_name = match.group(0)[:match.start(1) - match.start()]
        if current and (len(gap) > PART_GAP or re.search(r"\n\s*\n", gap) or
                        word_name not in ("", name)):
            runs.append((line, current))
            current = []
        if not current:
            line = text.count("\n", 0, match.start()) + 1
            name = word_name
        name = name or word_name
        current.append(match.group(1))
        end = match.end()
    if current:
        runs.append((line, current))
    return [(line, run) for line, run in runs
            if len(run) > 1 and set(run) & set(suffixes)]


def limit_statements(text):
    """The statements of the longest value in text, as (line number,
    bytes)."""
    return [(text.count("\n", 0, m.start()) + 1, int(m.group(1)))
            for m in LIMIT_STATEMENT.finditer(text)]


# The documents that must state each fact; the others may.
STATES_USAGE = (BEHAVIOUR, MANUAL_PAGE, README_TXT)
STATES_PARTS = (README, BEHAVIOUR, MANUAL_PAGE, README_TXT)
STATES_LIMIT = (README, BEHAVIOUR, MANUAL_PAGE, README_TXT)


def fact_differences(source, suffixes):
    """Where the documents state the usage text, the suffixes of /PARTS or
    the longest value otherwise than the source, or a document that must
    state one does not, as lines of a report."""
    usage, limit = source_facts(source)
    report = []
    for path, text in prose_documents(source):
        shown = usage_statements(text)
        for line, lines in shown:
            if lines != usage:
                report.append("%s:%d: the usage reads %r, the program's %r" %
                              (path, line, lines, usage))
        if not shown and path in STATES_USAGE:
            report.append("%s: the usage text is not shown" % path)
        listed = part_lists(text, suffixes)
        for line, run in listed:
            if run != suffixes:
                report.append("%s:%d: /PARTS's suffixes read %s, the "
                              "table's %s" % (path, line, " ".join(run),
                                              " ".join(suffixes)))
        if not listed and path in STATES_PARTS:
            report.append("%s: the suffixes of /PARTS are not listed" % path)
        stated = limit_statements(text)
        for line, number in stated:
            if number != limit:
                report.append("%s:%d: the longest value is %d bytes, the "
                              "program's %d" % (path, line, number, limit))
        if not stated and path in STATES_LIMIT:
            report.append("%s: the longest value is not stated" % path)
    return report


def differences(source):
    """Where the documents under source differ from its source, as lines of
    a report."""
    arrays = table((source / TABLE).read_text(encoding="utf-8"))
    return (list_differences(source, arrays) +
            fact_differences(source, arrays["kParts"]))


SUFFIXES = ["_YEAR", "_MONTH", "_DAY", "_MS"]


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

    def test_markdown_cells_read_as_shown(self):
        cases = [(" `/F:PATTERN` ", "/F:PATTERN"),
                 ("a \\| b", "a | b"),
                 ("value: `'text'` as it is", "value: 'text' as it is")]
        for cell, shown in cases:
            with self.subTest(cell=cell):
                self.assertEqual(shown, markdown_cell(cell))
        with self.assertRaises(ValueError):
            markdown_cell("a \\* b")

    def test_markdown_tables_outside_code(self):
        text = ("| Option | Is |\n|---|---|\n| `/ISO` | iso |\n"
                "| `/UTC` | a \\| b | more |\n\nProse | not a row\n"
                "```\n| `/X` | in code |\n```\n"
                "| Token | Is |\n|:--|--:|\n| `yy` | year |\n")
        self.assertEqual([[(" `/ISO` ", " iso "), (" `/UTC` ", " a \\| b ")],
                          [(" `yy` ", " year ")]], markdown_lists(text))

    def test_readme_lists_by_indentation(self):
        # The help text pads a name to its column with one blank or more.
        text = ("    Usage: Quorvanta EnvVar\n"
                "    /F:PATTERN  value\n"
                "    /ADD:OFFSET moves\n"
                "      yyyy      year\n"
                "\n"
                "    quorvanta NAME    240315\n")
        self.assertEqual([[("Usage:", "Quorvanta EnvVar"),
                           ("/F:PATTERN", "value"), ("/ADD:OFFSET", "moves")],
                          [("yyyy", "year")],
                          [("quorvanta", "NAME    240315")]],
                         readme_lists(text))
        self.assertEqual([("/F:PATTERN", "value"), ("/ADD:OFFSET", "moves")],
                         from_first(readme_lists(text)[0], "/F:PATTERN", str))

    def test_table_entry_on_two_lines_is_an_error(self):
        text = ("constexpr OptionEntry kOptions[] = {\n"
                '    {OptionId::kIso, "/ISO",\n'
                '     "the value is ISO 8601"},\n'
                "};\n")
        with self.assertRaises(ValueError):
            table(text)

    def test_table_read_with_widths_escapes_and_parts(self):
        text = ("constexpr OptionEntry kOptions[] = {\n"
                '    {OptionId::kIso, "/ISO", "a \\"quoted\\" word"},\n'
                "\n"
                '    {OptionId::kParts, "/PARTS", "sets EnvVar\\1 too"}\n'
                "};\n"
                "constexpr TokenEntry kTokens[] = {\n"
                '    {Token::kYear, "yyyy", 4, "year, four digits"},\n'
                '    {Token::kDay, "dd", 2, "back\\\\slash"},\n'
                "};\n"
                "constexpr PartEntry kParts[] = {\n"
                '    {Token::kYear, "_YEAR"},\n'
                '    {Token::kDay, "_DAY"},\n'
                "};\n")
        self.assertEqual(
            {"kOptions": [("/ISO", 'a "quoted" word'),
                          ("/PARTS", "sets EnvVar_YEAR _DAY too")],
             "kTokens": [("yyyy", "year, four digits"),
                         ("dd", "back\\slash")],
             "kParts": ["_YEAR", "_DAY"]}, table(text))

    def test_part_lists_found_and_uses_left_out(self):
        text = ("sets EnvVar_YEAR _MONTH too\n"
                "SET DAY_YEAR=2024\nSET DAY_MONTH=03\n\n"
                "echo %DT_YEAR%-%DT_MONTH%-!DT_DAY!\n"
                "SOURCE_DATE_EPOCH and NO_SEH, PROCESSOR_ARCHITECTURE\n"
                "`DAY_MS` alone\n\n"
                ".IB name _YEAR=2024 and the year before it and the month "
                "after it _MONTH\n")
        # Another name ends a list, and so does a blank line.
        self.assertEqual([(1, ["_YEAR", "_MONTH"]), (2, ["_YEAR", "_MONTH"])],
                         part_lists(text[:text.index("\n\n")], SUFFIXES))
        self.assertEqual([(1, ["_YEAR", "_MONTH"]), (3, ["_YEAR", "_MONTH"])],
                         part_lists(text.replace("too\n", "too\n\n", 1),
                                    SUFFIXES))
        # Uses, suffixes after other names, and the last two, more than
        # PART_GAP apart: no list.
        self.assertEqual([], part_lists(text[text.index("echo"):], SUFFIXES))
        # Names of one prefix, but none of them a part's.
        self.assertEqual([], part_lists(
            "`QUORVANTA_PUBLISHER`, `QUORVANTA_HOMEPAGE`", SUFFIXES))

    def test_limit_statements(self):
        text = ("its value is at most 64 bytes, each token at its longest "
                "(9 bytes for mmmm)\n"
                "Quorvanta: /F: makes a value over 64 bytes\n"
                "The pattern may make\na value of up to 65-byte length.\n"
                "Only its first 40 bytes are kept; the file is 60 bytes.\n")
        self.assertEqual([(1, 64), (2, 64), (3, 65)], limit_statements(text))

    def test_usage_statements(self):
        text = "x\n    Usage: A\n    B\n  C\nUsage: only\n"
        self.assertEqual([(2, ["Usage: A", "B", "C"]), (5, ["Usage: only"])],
                         usage_statements(text))


class DocumentsTest(unittest.TestCase):
    def test_documents_hold_the_source(self):
        self.assertEqual([], differences(SOURCE))

    def test_each_document_lists_and_states_something(self):
        # What the check reads: a reading that found nothing would pass.
        arrays = table((SOURCE / TABLE).read_text(encoding="utf-8"))
        self.assertGreater(len(arrays["kOptions"]), 5)
        self.assertGreater(len(arrays["kTokens"]), 5)
        self.assertGreater(len(arrays["kParts"]), 5)
        texts = dict(prose_documents(SOURCE))
        for document in LISTING_DOCUMENTS:
            with self.subTest(document=str(document)):
                self.assertTrue(part_lists(texts[document],
                                           arrays["kParts"]))
                self.assertTrue(limit_statements(texts[document]))

    def seeded(self, change, source_change=None):
        """The report on a copy of the source's files with change(document
        path, text) applied to each document, and source_change(path, text)
        to each file of src/."""
        with tempfile.TemporaryDirectory() as directory:
            copy = pathlib.Path(directory)
            shutil.copytree(SOURCE / "src", copy / "src")
            (copy / "doc").mkdir()
            for path in [README, *(p.relative_to(SOURCE) for p in
                                   (SOURCE / "doc").glob("*.md")),
                         MANUAL_PAGE, README_TXT]:
                shutil.copy(SOURCE / path, copy / path)
            for path, _ in prose_documents(copy):
                text = (copy / path).read_text(encoding="utf-8")
                (copy / path).write_text(change(path, text), encoding="utf-8")
            for path in (copy / "src").iterdir():
                if source_change:
                    path.write_text(source_change(path.name, path.read_text(
                        encoding="utf-8")), encoding="utf-8")
            return differences(copy)

    def test_unchanged_copy_holds(self):
        self.assertEqual([], self.seeded(lambda path, text: text))

    def test_a_changed_help_line_is_reported(self):
        # The help line of the last token: an off-by-one in the comparison
        # would miss it.
        entries = table((SOURCE / TABLE).read_text(encoding="utf-8"))
        name, help_line = entries["kTokens"][-1]

        def change(path, text):
            if path not in LISTING_DOCUMENTS:
                return text
            if path == MANUAL_PAGE:
                pattern = r"(?m)^(\.B %s\n)%s$" % (
                    re.escape(name), re.escape(help_line.replace("-", r"\-")))
            elif path == README_TXT:
                pattern = r"(?m)^( +%s +)%s$" % (re.escape(name),
                                                 re.escape(help_line))
            else:
                pattern = r"(?m)^(\| `%s` +\| )%s" % (re.escape(name),
                                                      re.escape(help_line))
            changed, count = re.subn(pattern, lambda m: m.group(0) +
                                     " changed", text, count=1)
            self.assertEqual(1, count, path)
            return changed
        report = self.seeded(change)
        self.assertEqual(
            ["%s: token %d reads %r, the table's line %r" %
             (path, len(entries["kTokens"]), (name, help_line + " changed"),
              (name, help_line))
             for path in LISTING_DOCUMENTS], report)

    def test_a_missing_and_an_extra_option_are_reported(self):
        entries = table((SOURCE / TABLE).read_text(encoding="utf-8"))
        name, help_line = entries["kOptions"][-1]
        option = re.escape(name.partition(":")[0])
        count = len(entries["kOptions"])

        def change(path, text):
            if path == MANUAL_PAGE:
                # One more option after the last one, in the same list.
                changed, done = re.subn(
                    r"(?m)^\.TP\n\.BI? %s.*\n.*\n" % option,
                    lambda m: m.group(0) + ".TP\n.B /EXTRA\nnot in it\n",
                    text, count=1)
            elif path == README_TXT:
                # README.txt without the last option's line.
                changed, done = re.subn(r"(?m)^ +%s {1,}%s\n" % (
                    re.escape(name), re.escape(help_line)), "", text)
            elif path == README:
                # The README with the last two options' rows swapped.
                rows = re.findall(r"(?m)^\| `/\w+.*\n", text)
                last = [r for r in rows if r.startswith("| `%s`" % name)][0]
                before = rows[rows.index(last) - 1]
                changed = text.replace(before + last, last + before, 1)
                done = changed != text
            elif path == BEHAVIOUR:
                # An option more at the end of its table.
                changed, done = re.subn(
                    r"(?m)^\| `%s` .*\n" % re.escape(name),
                    lambda m: m.group(0) + "| `/EXTRA` | not in it | |\n",
                    text, count=1)
            else:
                return text
            self.assertTrue(done, path)
            return changed
        report = self.seeded(change)
        self.assertEqual(
            ["%s: option %d reads %r, the table's line %r" %
             (README, count - 1, entries["kOptions"][-1],
              entries["kOptions"][-2]),
             "%s: option %d reads %r, the table's line %r" %
             (README, count, entries["kOptions"][-2],
              entries["kOptions"][-1]),
             "%s: %d options in the list, %d in the table" %
             (BEHAVIOUR, count + 1, count),
             "%s: %d options in the list, %d in the table" %
             (MANUAL_PAGE, count + 1, count),
             "%s: %d options in the list, %d in the table" %
             (README_TXT, count - 1, count)], report)

    def test_a_document_without_the_list_is_reported(self):
        entries = table((SOURCE / TABLE).read_text(encoding="utf-8"))
        first = entries["kTokens"][0][0]
        report = self.seeded(
            lambda path, text: re.sub(r"(?m)^\| `%s` " % first, "| `YYYY` ",
                                      text) if path == BEHAVIOUR else text)
        self.assertEqual(["%s: no list of the tokens that holds %s" %
                          (BEHAVIOUR, first)], report)

    def test_a_token_more_in_the_table_is_reported_everywhere(self):
        def source_change(name, text):
            if name != TABLE.name:
                return text
            return re.sub(r'(?m)^(\s*\{Token::kIsoWeekYear, .*\n)',
                          lambda m: m.group(1) +
                          '    {Token::kIsoWeekYear, "q", 1, "quarter"},\n',
                          text)
        count = len(table((SOURCE / TABLE).read_text(
            encoding="utf-8"))["kTokens"])
        self.assertEqual(
            ["%s: %d tokens in the list, %d in the table" %
             (path, count, count + 1) for path in LISTING_DOCUMENTS],
            self.seeded(lambda path, text: text, source_change))

    def test_the_usage_text_held_to_the_program(self):
        usage, _ = source_facts(SOURCE)
        line = usage[1]
        changed_line = line.replace("CALLed", "called")
        self.assertNotEqual(line, changed_line)

        def in_source(name, text):
            return text.replace(line, changed_line)
        # A change in the program's text is found in each document that
        # shows it; one in a document, in that document alone.
        report = self.seeded(lambda path, text: text, in_source)
        shown = [str(path) for path, text in prose_documents(SOURCE)
                 if usage_statements(text)]
        self.assertEqual(sorted(set(str(p) for p in STATES_USAGE)) ,
                         sorted(set(shown) & set(str(p) for p in
                                                 STATES_USAGE)))
        self.assertEqual(len(shown), len(report), report)
        for fault in report:
            self.assertIn("the usage reads", fault)
        report = self.seeded(lambda path, text: text.replace(line,
                                                             changed_line)
                             if path == README_TXT else text)
        self.assertEqual(1, len(report), report)
        self.assertRegex(report[0], r"^doc/windows-readme\.txt:\d+: the usage")
        report = self.seeded(lambda path, text: text.replace(
            "Usage: ", "Use: ") if path == BEHAVIOUR else text)
        self.assertEqual(["%s: the usage text is not shown" % BEHAVIOUR],
                         report)

    def test_the_parts_held_to_the_table(self):
        suffixes = table((SOURCE / TABLE).read_text(
            encoding="utf-8"))["kParts"]
        texts = dict(prose_documents(SOURCE))
        lists = sum(len(part_lists(t, suffixes)) for t in texts.values())
        # One suffix renamed in the table: every list of the documents, and
        # the help line of /PARTS in each document's list of the options.
        report = self.seeded(
            lambda path, text: text,
            lambda name, text: text.replace('"_MS"', '"_MSEC"')
            if name == TABLE.name else text)
        self.assertIn("_MS", suffixes)
        self.assertEqual(lists, len([f for f in report
                                     if "/PARTS's suffixes" in f]), report)
        self.assertEqual(sorted(str(p) for p in LISTING_DOCUMENTS),
                         sorted(f.split(":")[0] for f in report
                                if "option" in f and "/PARTS" in f))
        self.assertEqual(lists + len(LISTING_DOCUMENTS), len(report), report)
        # One suffix left out in one document, where it first lists them
        # (the help line of /PARTS, in its table of the options too): that
        # document's list alone.
        for document in STATES_PARTS:
            with self.subTest(document=str(document)):
                def change(path, text):
                    if path != document:
                        return text
                    return re.sub(r"(?<![\w%!])(\w*_MINUTE\S*\s+)", "",
                                  text, count=1)
                report = self.seeded(change)
                self.assertTrue(report)
                for fault in report:
                    self.assertTrue(fault.startswith(str(document)), fault)
                self.assertEqual(1, len([f for f in report
                                         if "/PARTS's suffixes" in f]),
                                 report)

    def test_the_longest_value_held_to_the_program(self):
        texts = dict(prose_documents(SOURCE))
        statements = sum(len(limit_statements(t)) for t in texts.values())
        report = self.seeded(
            lambda path, text: text,
            lambda name, text: re.sub(r"(kMaxValueLength = )\d+", r"\g<1>80",
                                      text))
        self.assertEqual(statements, len(report), report)
        for document in STATES_LIMIT:
            with self.subTest(document=str(document)):
                def change(path, text):
                    return re.sub(r"(value[^.;:()]*?)\b64\b", r"\g<1>65",
                                  text, count=1) if path == document else text
                report = self.seeded(change)
                self.assertEqual(1, len(report), report)
                self.assertRegex(report[0], r"^%s:\d+: the longest value is "
                                 r"65 bytes" % re.escape(str(document)))


if __name__ == "__main__":
    SOURCE = pathlib.Path(sys.argv.pop(1)).resolve()
    unittest.main()

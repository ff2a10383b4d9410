"""How two release folders differ: which files only one holds, and for a file
both hold but with other bytes, how (which member of a zip, which lines of
SHA256SUMS, from which byte). tools/release/verify-release compares a rebuild
with a published release by it, and the tests compare two builds."""
import shutil
import subprocess
import zipfile
from pathlib import Path

import release_artifacts


def release_files(folder, manifests=True):
    """The files of a release in folder, by their path relative to it:
    SHA256SUMS, the packages of the release list, their SBOMs and the
    signatures beside the zips, and, with manifests, the files under
    manifests/."""
    folder = Path(folder)
    names = release_artifacts.release_files(folder)
    if manifests and (folder / "manifests").is_dir():
        names += [str(p.relative_to(folder))
                  for p in (folder / "manifests").rglob("*") if p.is_file()]
    return sorted(names)


def first_differing_byte(first, second):
    """The offset at which two byte strings part."""
    return next((i for i, (a, b) in enumerate(zip(first, second)) if a != b),
                min(len(first), len(second)))


def first_difference(first, second, labels):
    """Where two byte strings part: 'from byte N (A bytes here, B there)'."""
    return f"from byte {first_differing_byte(first, second)} ({labels[0]} " \
           f"{len(first)} bytes, {labels[1]} {len(second)})"


def how_zips_differ(first, second, labels):
    """Which members of two zips differ, and where."""
    lines = []
    with zipfile.ZipFile(first) as a, zipfile.ZipFile(second) as b:
        names_a = [i.filename for i in a.infolist()]
        names_b = [i.filename for i in b.infolist()]
        lines += [f"  {n}: only in {labels[0]}" for n in names_a
                  if n not in names_b]
        lines += [f"  {n}: only in {labels[1]}" for n in names_b
                  if n not in names_a]
        for name in names_a:
            if name not in names_b:
                continue
            data_a, data_b = a.read(name), b.read(name)
            if data_a != data_b:
                lines.append(f"  {name} differs "
                             f"{first_difference(data_a, data_b, labels)}")
            elif a.getinfo(name).extra != b.getinfo(name).extra or \
                    a.getinfo(name).date_time != b.getinfo(name).date_time:
                lines.append(f"  {name}: the same content, other attributes")
    return lines or ["  the same members and content, other archive bytes"]


def how_they_differ(name, first, second, labels, diffoscope=False):
    """How the file name differs between the paths first and second."""
    artifact = release_artifacts.artifact_of(name)
    if artifact and artifact.form == "zip":
        lines = how_zips_differ(first, second, labels)
    elif name == "SHA256SUMS":
        a = set(first.read_text().splitlines())
        b = set(second.read_text().splitlines())
        lines = [f"  {labels[0]}: {line}" for line in sorted(a - b)] + \
            [f"  {labels[1]}: {line}" for line in sorted(b - a)] or \
            ["  the same lines in another order"]
    else:
        lines = ["  " + first_difference(first.read_bytes(),
                                         second.read_bytes(), labels)]
    if diffoscope and shutil.which("diffoscope"):
        said = subprocess.run(["diffoscope", "--text", "-", str(first),
                               str(second)], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True).stdout
        lines += ["  " + line for line in said.splitlines()[:60]]
    return lines


def compare(first, second, labels=("this build", "the release"),
            manifests=True, diffoscope=False):
    """Each release file of either folder, with the lines that say how it
    differs: none where both hold the same bytes."""
    first, second = Path(first), Path(second)
    mine = release_files(first, manifests)
    theirs = release_files(second, manifests)
    found = []
    for name in sorted(set(mine) | set(theirs)):
        if name not in theirs:
            found.append((name, [f"{name}: only in {labels[0]}"]))
        elif name not in mine:
            found.append((name, [f"{name}: only in {labels[1]}"]))
        elif (first / name).read_bytes() == (second / name).read_bytes():
            found.append((name, []))
        else:
            found.append((name, [f"{name} differs:"] + how_they_differ(
                name, first / name, second / name, labels, diffoscope)))
    return found


def differences(first, second, **options):
    """The lines of compare() for the files that differ, one text: "" where
    the two releases are the same."""
    return "\n".join(line for _, lines in compare(first, second, **options)
                     for line in lines)

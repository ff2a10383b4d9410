"""The maker of the Chocolatey packages, <id>.<version>.nupkg, each an entry
of the release list: the exe of the Windows zip that the entry names (its
exe_from) as the release holds it (signed, where the release is), with its
licence and the note that tells a reviewer how to check it against the
release's SHA256SUMS, in the package form that NuGet and Chocolatey read.
The package's id is its file name's part before the version.

  run_step.py make FOLDER BUILD...   (with every other module maker)

FOLDER holds the release's packages, the Windows zips final; each BUILD is
a build folder of tools/release/packages, whose CPack settings give the
package's authors and description. The package is a zip in the Open Packaging
Conventions' form, as `choco pack` writes one: [Content_Types].xml,
_rels/.rels, the core properties, the .nuspec and tools/. The same zip gives
the same bytes: its members come in name order, with the time
SOURCE_DATE_EPOCH, modes 0644 (0755 for the exe) and no extra fields, and the
names that NuGet makes up at random (the core properties' file, the
relationships' ids) are derived from the package's id and version.
"""
import hashlib
import os
import time
import uuid
import zipfile
from pathlib import Path
from xml.sax.saxutils import escape

import release_artifacts
from step_helpers import ReleaseError
from sbom import cmake_settings

ROOT = Path(__file__).resolve().parents[2]
TITLE = "Quorvanta"
TAGS = "batch cmd date time timestamp"
# The project's own address, which the package names as its home, its
# licence's and its source's. example.org until the project has one: set it
# here before the package is pushed (doc/packages-and-releasing.md).
PROJECT_URL = "https://example.org/quorvanta"
# The newest .nuspec namespace that NuGet 2.8 reads (it refuses 2015/06 as
# incompatible); Chocolatey reads it too.
NUSPEC_NAMESPACE = "http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd"
CORE_PROPERTIES = "application/vnd.openxmlformats-package.core-properties+xml"
RELATIONSHIPS = "application/vnd.openxmlformats-package.relationships+xml"


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode()


def release_notes():
    """The newest entry of doc/changelog, without its heading and
    trailer."""
    lines = (ROOT / "doc" / "changelog").read_text().splitlines()[1:]
    end = next((i for i, line in enumerate(lines)
                if line.startswith(" -- ")), len(lines))
    return "\n".join(line[2:] if line.startswith("  ") else line
                     for line in lines[:end]).strip()


def package_id(artifact):
    """The package's id: its file name's part before the version."""
    version = release_artifacts.version_of(artifact)
    return artifact.file.removesuffix(f".{version}.nupkg")


def nuspec(package, version, settings):
    fields = [
        ("id", package), ("version", version), ("title", TITLE),
        ("authors", settings["CPACK_PACKAGE_VENDOR"]),
        ("owners", settings["CPACK_PACKAGE_VENDOR"]),
        ("projectUrl", PROJECT_URL),
        ("licenseUrl", f"{PROJECT_URL}/LICENSE"),
        ("requireLicenseAcceptance", "false"),
        ("description", settings["CPACK_PACKAGE_DESCRIPTION"]),
        ("summary", settings["CPACK_PACKAGE_DESCRIPTION_SUMMARY"]),
        ("releaseNotes", release_notes()),
        ("tags", TAGS),
        ("packageSourceUrl", PROJECT_URL),
    ]
    metadata = "".join(f"    <{name}>{escape(value)}</{name}>\n"
                       for name, value in fields)
    return (f'<?xml version="1.0" encoding="utf-8"?>\n'
            f'<package xmlns="{NUSPEC_NAMESPACE}">\n'
            f'  <metadata>\n{metadata}  </metadata>\n'
            f'</package>\n').encode()


def core_properties(package, version, settings):
    fields = [("dc:creator", settings["CPACK_PACKAGE_VENDOR"]),
              ("dc:description", settings["CPACK_PACKAGE_DESCRIPTION"]),
              ("dc:identifier", package), ("version", version),
              ("keywords", TAGS), ("dc:title", TITLE),
              ("lastModifiedBy", "tools/release/packages")]
    body = "".join(f"  <{name}>{escape(value)}</{name}>\n"
                   for name, value in fields)
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<coreProperties xmlns:dc="http://purl.org/dc/elements/1.1/" '
            'xmlns:dcterms="http://purl.org/dc/terms/" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
            'xmlns="http://schemas.openxmlformats.org/package/2006/metadata/'
            f'core-properties">\n{body}</coreProperties>\n').encode()


def relationships(nuspec_part, properties_part):
    def rid(target):
        return "R" + hashlib.sha256(target.encode()).hexdigest()[:16].upper()
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/'
            '2006/relationships">\n'
            f'  <Relationship Type="http://schemas.microsoft.com/packaging/'
            f'2010/07/manifest" Target="/{nuspec_part}" '
            f'Id="{rid(nuspec_part)}" />\n'
            f'  <Relationship Type="http://schemas.openxmlformats.org/'
            f'package/2006/relationships/metadata/core-properties" '
            f'Target="/{properties_part}" Id="{rid(properties_part)}" />\n'
            '</Relationships>\n').encode()


def content_types(names):
    extensions = sorted({n.rsplit(".", 1)[1] for n in names if "." in n
                         and not n.startswith("[")} - {"rels", "psmdcp"})
    defaults = [("rels", RELATIONSHIPS), ("psmdcp", CORE_PROPERTIES)] + \
        [(e, "application/octet") for e in extensions]
    body = "".join(f'  <Default Extension="{e}" ContentType="{t}" />\n'
                   for e, t in defaults)
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/'
            f'content-types">\n{body}</Types>\n').encode()


def verification(artifact, carried, exe, zip_digest):
    """tools/VERIFICATION.txt: how a reviewer checks the embedded exe."""
    inner = carried.signed.replace("/", "\\")
    exe_name = artifact.signed.replace("/", "\\")
    in_zip = carried.signed.rsplit("/", 1)[-1]
    return crlf(f"""VERIFICATION

Verification is intended to assist the Chocolatey moderators and community
in verifying that this package's contents are trustworthy.

{exe_name} is the file {inner} of
{carried.file}, a file of the same release, byte for
byte. To check it:

1. Download {carried.file} and SHA256SUMS from
   the release's page, {PROJECT_URL}.
2. Check that the zip's SHA-256 is the one SHA256SUMS lists for it:

     certutil -hashfile {carried.file} SHA256

   gives {zip_digest}.
3. Unpack the zip and check that its {in_zip} and this package's
   {exe_name} both have the SHA-256

     {hashlib.sha256(exe).hexdigest()}

   (Get-FileHash {exe_name} in PowerShell, or
   certutil -hashfile {exe_name} SHA256).

Where the release is signed, the exe carries the publisher's Authenticode
signature: Get-AuthenticodeSignature {exe_name} shows it.

tools\\LICENSE.txt is the project's licence.
""")


def member(name, data, epoch):
    info = zipfile.ZipInfo(name, time.gmtime(epoch - epoch % 2)[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3
    mode = 0o755 if name.endswith(".exe") else 0o644
    info.external_attr = (0o100000 | mode) << 16
    return info, data


def make(folder, artifact, builds, epoch):
    """Writes the Chocolatey package of the entry artifact into folder, from
    the zip it carries the exe of, which is there, and the builds."""
    folder = Path(folder)
    version = release_artifacts.version_of(artifact)
    package = package_id(artifact)
    source = folder / artifact.exe_from
    carried = release_artifacts.artifact_of(artifact.exe_from)
    exe = release_artifacts.program_bytes(source, carried)
    try:
        build = release_artifacts.build_of(artifact, builds)
    except ValueError as error:
        raise ReleaseError(str(error))
    settings = cmake_settings(build / "CPackConfig.cmake")
    digest = hashlib.sha256(source.read_bytes()).hexdigest()
    properties = "package/services/metadata/core-properties/" + \
        uuid.uuid5(uuid.NAMESPACE_URL, f"nuget:{package}/{version}").hex + \
        ".psmdcp"
    parts = {
        f"{package}.nuspec": nuspec(package, version, settings),
        artifact.signed: exe,
        "tools/LICENSE.txt": crlf((ROOT / "LICENSE").read_text()),
        "tools/VERIFICATION.txt": verification(artifact, carried, exe,
                                               digest),
        properties: core_properties(package, version, settings),
        "_rels/.rels": relationships(f"{package}.nuspec", properties),
    }
    parts["[Content_Types].xml"] = content_types(parts)
    out = folder / artifact.file
    written = out.with_name(out.name + ".new")
    with zipfile.ZipFile(written, "w") as archive:
        for name in sorted(parts, key=lambda n: n.split("/")):
            info, data = member(name, parts[name], epoch)
            archive.writestr(info, data)
    os.replace(written, out)

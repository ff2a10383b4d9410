#!/usr/bin/env python3
"""The command line of the steps of tools/release/packages that come after CPack
and the normalization of its packages, each a module of its own: the signing
configuration and the Windows zips (tools/release/signing.py, tools/release/windows_zips.py),
the exes of a signer of the publisher's choosing (tools/release/signed_exes.py), the
Chocolatey package (tools/release/chocolatey.py), the SBOMs (tools/release/sbom.py),
SHA256SUMS and the release's files (tools/release/release_artifacts.py), and the
winget and Scoop manifests (tools/release/manifests.py); and the exes signed away
from the build, as the release workflow's token route signs them
(sign-exes). Each fault ends the run with one line, "tools/release/packages: ..."
("tools/release/run_step.py sign-exes: ..."), and status 1."""
import argparse
import hashlib
import os
import shutil
import sys
from pathlib import Path

import chocolatey
import manifests
import release_artifacts
import sbom
import signed_exes
import signing
import windows_zips
from step_helpers import ReleaseError


def check_signing(arguments):
    if arguments.attach_signatures:
        lines = windows_zips.check_signatures(arguments.attach_signatures)
    elif arguments.unsigned_exes or arguments.signed_exes:
        option, folder = ("--unsigned-exes", arguments.unsigned_exes) \
            if arguments.unsigned_exes else \
            ("--signed-exes", arguments.signed_exes)
        lines = signed_exes.check(option, folder, os.environ)
    else:
        lines = signing.check(os.environ)
    for line in lines:
        print(line)


def check_manifests(arguments):
    for line in manifests.check(os.environ):
        print(line)


def finish_zips(arguments):
    if arguments.signed_exes:
        for line in signed_exes.finish_zips(arguments.folder,
                                            arguments.signed_exes):
            print(line)
        return
    source = windows_zips.source_from(os.environ, arguments.attach_signatures)
    windows_zips.finish_zips(arguments.folder, source)


def unsigned_exes(arguments):
    signed_exes.write_unsigned_exes(arguments.folder, arguments.target)


def sign_exes(arguments):
    for line in signing.sign_exes(arguments.unsigned, arguments.signed,
                                  os.environ):
        print(line)


def write_sboms(arguments):
    sbom.write_sboms(arguments.folder,
                     [Path(b).resolve() for b in arguments.builds],
                     release_epoch())


def release_epoch():
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        raise ReleaseError("SOURCE_DATE_EPOCH, the release's time, is not "
                           "set")
    return int(epoch)


def write_chocolatey(arguments):
    written = chocolatey.write_package(
        arguments.folder, [Path(b).resolve() for b in arguments.builds],
        release_epoch())
    if written is None:
        print("skipped: the Chocolatey package: no x86_64 zip to take its "
              "exe from")


def write_sums(arguments):
    """SHA256SUMS over the release's files in FOLDER, in byte order; a file
    there that the release list does not name is refused."""
    folder = Path(arguments.folder)
    names = release_artifacts.release_files(folder)
    stray = sorted(p.name for p in folder.iterdir()
                   if p.name not in names and not p.name.startswith("."))
    if stray:
        raise ReleaseError(f"{', '.join(stray)}: no file of the release "
                           f"that tools/release/release_artifacts.py lists")
    lines = [f"{hashlib.sha256((folder / n).read_bytes()).hexdigest()}  {n}\n"
             for n in sorted(names, key=str.encode) if n != "SHA256SUMS"]
    (folder / "SHA256SUMS").write_text("".join(lines))


def remove_release(arguments):
    """Removes from FOLDER the files of the release an earlier run left
    there: its packages, SBOMs, signatures, SHA256SUMS and manifests."""
    folder = Path(arguments.folder)
    if not folder.is_dir():
        return
    for name in release_artifacts.release_files(folder):
        (folder / name).unlink()
    shutil.rmtree(folder / "manifests", ignore_errors=True)


def write_manifests(arguments):
    top = manifests.Manifests(os.environ).write(arguments.folder)
    print(f"winget and Scoop manifests in {top}")


def parser():
    parser = argparse.ArgumentParser(prog="tools/release/run_step.py",
                                     description=__doc__)
    commands = parser.add_subparsers(metavar="COMMAND", required=True)
    command = commands.add_parser(
        "check-signing", help="check the signing configuration before "
        "anything is built; say how the exes will be signed, or that they "
        "will not")
    chosen = command.add_mutually_exclusive_group()
    chosen.add_argument("--unsigned-exes", metavar="DIR",
                        help="the exes go unsigned into DIR for a signer "
                        "of the publisher's choosing: refuse a signing key")
    chosen.add_argument("--signed-exes", metavar="DIR",
                        help="the exes come signed from DIR: refuse a "
                        "signing key, and a signed exe there that holds "
                        "no one signature alone")
    chosen.add_argument("--attach-signatures", metavar="DIR",
                        help="the signatures come from the .exe.p7s files "
                        "of DIR: refuse one that is no PKCS#7 signature "
                        "alone")
    command.set_defaults(run=check_signing)
    command = commands.add_parser(
        "check-manifests", help="check QUORVANTA_RELEASE_URL, "
        "QUORVANTA_PUBLISHER and QUORVANTA_HOMEPAGE before anything is "
        "built; say so where there is no URL, so no manifests")
    command.set_defaults(run=check_manifests)
    command = commands.add_parser(
        "finish-zips", help="write each Windows exe's PE checksum in its "
        "zip in FOLDER and, where signing is configured, sign it and write "
        "its signature beside the zip")
    command.add_argument("folder", metavar="FOLDER")
    given = command.add_mutually_exclusive_group()
    given.add_argument("--attach-signatures", metavar="DIR",
                       help="attach the .exe.p7s files of DIR instead of "
                       "signing (an exe without one stays unsigned)")
    given.add_argument("--signed-exes", metavar="DIR",
                       help="check the signed exes in DIR against the "
                       "zips' exes and attach their signatures instead of "
                       "signing")
    command.set_defaults(run=finish_zips)
    command = commands.add_parser(
        "unsigned-exes", help="finish the Windows zips in FOLDER unsigned "
        "and write the exe of each into TARGET as <zip name>.exe, for a "
        "signer of the publisher's choosing")
    command.add_argument("folder", metavar="FOLDER")
    command.add_argument("target", metavar="TARGET")
    command.set_defaults(run=unsigned_exes)
    command = commands.add_parser(
        "sign-exes", help="sign each .exe in UNSIGNED into SIGNED, under "
        "its own name, with the signing configuration, as tools/release/packages "
        "signs: for a token that signs away from the build")
    command.add_argument("unsigned", metavar="UNSIGNED")
    command.add_argument("signed", metavar="SIGNED")
    command.set_defaults(run=sign_exes,
                         program="tools/release/run_step.py sign-exes")
    command = commands.add_parser(
        "chocolatey", help="write the Chocolatey package of the release in "
        "FOLDER, with the exe of its x86_64 zip, from the build folders "
        "BUILD that CPack made the packages in")
    command.add_argument("folder", metavar="FOLDER")
    command.add_argument("builds", metavar="BUILD", nargs="+")
    command.set_defaults(run=write_chocolatey)
    command = commands.add_parser(
        "sboms", help="write beside each package in FOLDER its CycloneDX "
        "SBOM, <package>.cdx.json, from the build folders BUILD that CPack "
        "made the packages in")
    command.add_argument("folder", metavar="FOLDER")
    command.add_argument("builds", metavar="BUILD", nargs="+")
    command.set_defaults(run=write_sboms)
    command = commands.add_parser(
        "sums", help="write FOLDER/SHA256SUMS, the checksums of the "
        "release's files in FOLDER; refuse any other file there")
    command.add_argument("folder", metavar="FOLDER")
    command.set_defaults(run=write_sums)
    command = commands.add_parser(
        "remove-release", help="remove from FOLDER the release that an "
        "earlier run left there")
    command.add_argument("folder", metavar="FOLDER")
    command.set_defaults(run=remove_release)
    command = commands.add_parser(
        "manifests", help="write FOLDER/manifests/, the winget and Scoop "
        "manifests of the release in FOLDER, from its SHA256SUMS")
    command.add_argument("folder", metavar="FOLDER")
    command.set_defaults(run=write_manifests)
    return parser


def main():
    arguments = parser().parse_args()
    try:
        arguments.run(arguments)
    except ReleaseError as error:
        program = getattr(arguments, "program", "tools/release/packages")
        print(f"{program}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

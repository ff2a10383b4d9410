#!/usr/bin/env python3
"""The command line of the steps of tools/packages that come after CPack,
each a module of its own: the signing configuration and the Windows zips
(tools/signing.py, tools/windows_zips.py), and the winget and Scoop
manifests (tools/manifests.py). Each fault ends the run with one line,
"tools/packages: ...", and status 1."""
import argparse
import os
import sys

import manifests
import signing
import windows_zips
from release_step import ReleaseError


def check_signing(arguments):
    for line in signing.check(os.environ):
        print(line)


def check_manifests(arguments):
    for line in manifests.check(os.environ):
        print(line)


def finish_zips(arguments):
    source = windows_zips.source_from(os.environ, arguments.attach_signatures)
    windows_zips.finish_zips(arguments.folder, source)


def write_manifests(arguments):
    top = manifests.Manifests(os.environ).write(arguments.folder)
    print(f"winget and Scoop manifests in {top}")


def parser():
    parser = argparse.ArgumentParser(prog="tools/release_files.py",
                                     description=__doc__)
    commands = parser.add_subparsers(metavar="COMMAND", required=True)
    command = commands.add_parser(
        "check-signing", help="check the signing configuration before "
        "anything is built; say how the exes will be signed, or that they "
        "will not")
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
    command.add_argument("--attach-signatures", metavar="DIR",
                         help="attach the .exe.p7s files of DIR instead of "
                         "signing (an exe without one stays unsigned)")
    command.set_defaults(run=finish_zips)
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
        print(f"tools/packages: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The command line of the steps of tools/release/packages, each a module of
its own (in tools/release/): the presets that the release list's packages
need, CPack's packages of a build and their normalization by form, and the
packages of the module makers (release_artifacts.py); the signing
configuration and the Windows zips (signing.py, windows_zips.py), the exes
of a signer of the publisher's choosing (signed_exes.py), the SBOMs
(sbom.py), SHA256SUMS and the release's files, and the winget and Scoop
manifests (manifests.py); and the exes signed away from the build, as the
release workflow's token route signs them (sign-exes). Each fault ends the
run with one line, "tools/release/packages: ..." ("tools/release/run_step.py
sign-exes: ..."), and status 1."""
import argparse
import hashlib
import importlib
import os
import shutil
import subprocess
import sys
from pathlib import Path

import manifests
import release_artifacts
import sbom
import signed_exes
import signing
import windows_zips
from step_helpers import ReleaseError


def list_presets(arguments):
    """Each preset that the list's packages need, one a line, or a line
    "skipped: ..." naming its packages where this machine cannot build
    it."""
    listed = release_artifacts.artifacts(release_artifacts.project_version())
    for preset in release_artifacts.presets(listed):
        why = release_artifacts.missing_tools(preset)
        if why:
            files = [a.file for a in listed if a.preset == preset]
            print(f"skipped: {', '.join(files)}: {why}")
        else:
            print(preset)


def make_cpack_packages(arguments):
    """Runs CPack in BUILD for each package of the list that CPack makes
    from that preset's build, named as the list names it, and copies each
    into FOLDER."""
    build = Path(arguments.build).resolve()
    settings = sbom.cmake_settings(build / "CPackConfig.cmake")
    listed = release_artifacts.artifacts(settings["CPACK_PACKAGE_VERSION"])
    made = build / "packages"
    shutil.rmtree(made, ignore_errors=True)
    for artifact in listed:
        generator = release_artifacts.cpack_generator(artifact)
        if artifact.preset != build.name or generator is None:
            continue
        names = release_artifacts.cpack_file_settings(artifact)
        status = subprocess.run(
            ["cpack", "--config", build / "CPackConfig.cmake", "-B", made,
             "-G", generator,
             *(part for k, v in names.items() for part in ("-D", f"{k}={v}"))
             ]).returncode
        if status != 0 or not (made / artifact.file).is_file():
            raise ReleaseError(f"{artifact.file}: listed, but CPack's "
                               f"{generator} in the build of {build.name} "
                               f"did not make it")
        shutil.copy2(made / artifact.file, arguments.folder)


def normalize_packages(arguments):
    """Normalizes each package in FOLDER (of the kind given) by its
    form."""
    epoch = release_epoch()
    for artifact in release_artifacts.present(arguments.folder):
        if arguments.kind in (None, artifact.kind):
            try:
                release_artifacts.normalize(
                    Path(arguments.folder) / artifact.file, artifact, epoch)
            except (ValueError, subprocess.CalledProcessError) as error:
                raise ReleaseError(f"{artifact.file}: {error}")


def make_module_packages(arguments):
    """Runs the maker of each package of the list that a module of
    tools/release/ makes, on every entry of its kind, in the list's order,
    into FOLDER; one that carries the exe of a package that was not made is
    skipped with a note."""
    folder = Path(arguments.folder)
    builds = [Path(b).resolve() for b in arguments.builds]
    try:
        version = release_artifacts.release_version(folder)
    except ValueError as error:
        raise ReleaseError(str(error))
    for artifact in release_artifacts.artifacts(version):
        if release_artifacts.cpack_generator(artifact) is not None:
            continue
        if artifact.exe_from and not (folder / artifact.exe_from).is_file():
            print(f"skipped: {artifact.file}: no {artifact.exe_from} to take "
                  f"its exe from")
            continue
        print(f"== {artifact.file}")
        maker = importlib.import_module(artifact.maker)
        maker.make(folder, artifact, builds, release_epoch())
        if not (folder / artifact.file).is_file():
            raise ReleaseError(f"{artifact.file}: listed, but its maker "
                               f"{artifact.maker} did not make it")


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
    for line in signed_exes.write_unsigned_exes(arguments.folder,
                                                arguments.target):
        print(line)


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


def list_release(arguments):
    """Each package, SBOM and signature of the release in FOLDER, with its
    size in bytes."""
    folder = Path(arguments.folder)
    for name in release_artifacts.release_files(folder):
        if name != "SHA256SUMS":
            print(f"{(folder / name).stat().st_size:10d}  {name}")


def write_manifests(arguments):
    top = manifests.Manifests(os.environ).write(arguments.folder)
    print(f"winget and Scoop manifests in {top}")


def parser():
    parser = argparse.ArgumentParser(prog="tools/release/run_step.py",
                                     description=__doc__)
    commands = parser.add_subparsers(metavar="COMMAND", required=True)
    command = commands.add_parser(
        "presets", help="print each preset that the release list's "
        "packages need, or why this machine cannot build it")
    command.set_defaults(run=list_presets)
    command = commands.add_parser(
        "cpack", help="make with CPack, in the build folder BUILD of a "
        "preset, each package of the list that CPack makes from it, and "
        "copy it into FOLDER")
    command.add_argument("build", metavar="BUILD")
    command.add_argument("folder", metavar="FOLDER")
    command.set_defaults(run=make_cpack_packages)
    command = commands.add_parser(
        "normalize", help="make each package in FOLDER the same bytes on "
        "every machine, by its form")
    command.add_argument("folder", metavar="FOLDER")
    command.add_argument("--kind", help="only the packages of this kind")
    command.set_defaults(run=normalize_packages)
    command = commands.add_parser(
        "make", help="make each package of the list that a module of "
        "tools/release/ makes, into FOLDER, from the build folders BUILD")
    command.add_argument("folder", metavar="FOLDER")
    command.add_argument("builds", metavar="BUILD", nargs="+")
    command.set_defaults(run=make_module_packages)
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
        "its own name, with the signing configuration, as "
        "tools/release/packages signs: for a token that signs away from the "
        "build")
    command.add_argument("unsigned", metavar="UNSIGNED")
    command.add_argument("signed", metavar="SIGNED")
    command.set_defaults(run=sign_exes,
                         program="tools/release/run_step.py sign-exes")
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
        "list", help="list the release's files in FOLDER with their sizes")
    command.add_argument("folder", metavar="FOLDER")
    command.set_defaults(run=list_release)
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

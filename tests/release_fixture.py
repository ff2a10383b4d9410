"""What the release tests share (tests/package_test.py,
tests/signing_test.py, tests/manifest_test.py and any other test of a
release): the unsigned release, built once per run; a build of the same
work tree elsewhere; the check that a refused configuration names itself
and changes nothing; the name of a Windows zip; and running an exe from a
release under Wine; the packages the release must hold, the program in
each, and the throwaway certificates that sign a release. Not a test
itself.

  release_fixture.py FOLDER
      Builds the unsigned release into FOLDER, as unsigned_release() does.
  release_fixture.py --elsewhere FOLDER
      Builds it again elsewhere into FOLDER, as unsigned_release_elsewhere()
      does. tools/testing/package-tests runs both at once, before the test
      modules, and passes the folders to every test module, which run at once,
      in QUORVANTA_TEST_RELEASE and QUORVANTA_TEST_RELEASE_ELSEWHERE.

Set by tools/testing/package-tests, which registers the emulators (a bash
library) for the whole run:
  QUORVANTA_TEST_RELEASE: the unsigned release, built already; without it,
    a test module builds it itself, once.
  QUORVANTA_TEST_RELEASE_ELSEWHERE: the folder of the unsigned release
    built again elsewhere; where it holds none yet, the first test module
    that asks builds it there and the later ones read it.
  QUORVANTA_WINE_I686, QUORVANTA_WINE_X86_64, QUORVANTA_WINE_ARM64: the Wine
    loader for each Windows target, or "skipped: <why>" where this machine
    cannot run that target's code under Wine.
"""
import atexit
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from collections import namedtuple
from pathlib import Path

# The work tree whose release the tests build and check.
ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools" / "release"))
import release_artifacts  # noqa: E402
from chocolatey import package_id  # noqa: E402
from pe_file import MACHINES, PeFile  # noqa: E402
from release_folder import differences as folder_differences  # noqa: E402
from step_helpers import run as run_tool  # noqa: E402

# The folder the unsigned release says it will be downloaded from: it is
# built with its winget and Scoop manifests, and nothing else of the
# release configuration.
RELEASE_URL = "https://example.org/quorvanta/1.1.0"
UNSIGNED = {"QUORVANTA_RELEASE_URL": RELEASE_URL}
# Each Windows target's PE machine field, by target.
WINDOWS = MACHINES
# Where the unsigned release keeps what tools/release/packages said building
# it.
OUTPUT = ".tools-packages-output"

USAGE = (b"Usage: Quorvanta EnvVar\r\n"
         b"Quorvanta creates TMPSET.BAT, which has to be CALLed next in batch"
         b" file\r\n"
         b"EnvVar is set to date/time in form yymmdd-hhnnss\r\n")

# What a build in a test takes from the release configuration: only what
# the test gives it, whatever the caller's environment holds.
CONFIGURATION = re.compile(r"QUORVANTA_(SIGN_.*|TIMESTAMP_URL|RELEASE_URL|"
                           r"PUBLISHER|HOMEPAGE)")

# A build: the folder it went into, the status and output of
# tools/release/packages, and the work tree it was built from.
Build = namedtuple("Build", "folder status output root")

_WORK = Path(tempfile.mkdtemp(prefix="quorvanta-release-tests."))
atexit.register(shutil.rmtree, _WORK, ignore_errors=True)
_UNSIGNED = []
_ELSEWHERE = []


def zip_name(name):
    """The (version, arch) of a Windows zip's file name, or None where name
    is no such zip's."""
    artifact = release_artifacts.artifact_of(name)
    if artifact is None or not release_artifacts.windows_zips([artifact]):
        return None
    return release_artifacts.version_of(artifact), artifact.arch


def expected_artifacts():
    """The packages that a release of this work tree holds, every one of
    the release list for the project's version."""
    return release_artifacts.artifacts(release_artifacts.project_version(ROOT))


def program_bytes(folder, artifact):
    """The bytes of the program in the artifact's package in folder."""
    return release_artifacts.program_bytes(Path(folder) / artifact.file,
                                           artifact)


def scratch(name):
    """A new, empty folder of that name for one test, removed when the run
    ends."""
    return Path(tempfile.mkdtemp(dir=_WORK), name)


def build_env(env=None):
    """The caller's environment without its release configuration, plus
    env."""
    return dict({k: v for k, v in os.environ.items()
                 if not CONFIGURATION.fullmatch(k)}, **(env or {}))


def build_packages(folder, env=None, root=ROOT, umask=None):
    """Runs tools/release/packages of the work tree root into folder, with the
    release configuration env alone and under umask where given; returns
    a Build."""
    def set_umask():
        if umask is not None:
            os.umask(umask)
    status, output = run_tool(
        [Path(root) / "tools" / "release" / "packages", folder],
        env=build_env(env), preexec_fn=set_umask)
    return Build(Path(folder), status, output, Path(root))


def unsigned_release():
    """The folder of the unsigned release of this work tree, built with the
    configuration UNSIGNED (so with its manifests for RELEASE_URL):
    QUORVANTA_TEST_RELEASE where set, else built on the first call of the
    run and handed to every later one. Tests read it and never change
    it."""
    if not _UNSIGNED:
        given = os.environ.get("QUORVANTA_TEST_RELEASE")
        if given:
            folder = Path(given).resolve()
            if not (folder / "SHA256SUMS").is_file():
                raise RuntimeError(f"QUORVANTA_TEST_RELEASE: {folder} holds "
                                   f"no release (no SHA256SUMS)")
        else:
            folder = scratch("unsigned")
            build = build_unsigned(folder)
            if build.status != 0:
                raise RuntimeError(f"tools/release/packages {folder} failed:\n"
                                   f"{build.output}")
        _UNSIGNED.append(folder)
    return _UNSIGNED[0]


def build_unsigned(folder):
    """Builds the unsigned release into folder, keeping what
    tools/release/packages said in it; returns the Build."""
    build = build_packages(folder, UNSIGNED)
    if build.status == 0:
        (build.folder / OUTPUT).write_text(build.output)
    return build


def unsigned_release_output():
    """What tools/release/packages said building the unsigned release."""
    return (unsigned_release() / OUTPUT).read_text()


def source_date_epoch():
    """The packages' time, as tools/release/packages takes it:
    SOURCE_DATE_EPOCH, or the time of the last commit."""
    return int(os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
        ["git", "-C", str(ROOT), "log", "-1", "--format=%ct"], check=True,
        stdout=subprocess.PIPE, text=True).stdout)


def clone_work_tree(clone):
    """Clones this work tree's last commit into clone, with its uncommitted
    changes on top, so that a developer can try them before committing. The
    packages' time still comes from the last commit."""
    subprocess.run(["git", "clone", "-q", str(ROOT), str(clone)], check=True)
    changed = subprocess.run(
        ["git", "-C", str(ROOT), "ls-files", "-z", "--modified", "--others",
         "--exclude-standard"], check=True, stdout=subprocess.PIPE
    ).stdout.split(b"\0")
    for name in filter(None, (n.decode() for n in changed)):
        source, target = ROOT / name, Path(clone) / name
        if source.exists():
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target)
        else:
            target.unlink(missing_ok=True)


def sorts_by_byte(env):
    """Whether the locale that env gives collates names byte by byte."""
    said = subprocess.run(["locale"], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout
    match = re.search(r'^LC_COLLATE="?([^"\n]*)"?$', said, re.M)
    collation = match.group(1) if match else ""
    return collation in ("", "C", "POSIX") or collation.startswith("C.")


def elsewhere_conditions():
    """What a build elsewhere changes besides the folder: (umask, env),
    each other than this process's own. Its locale collates names otherwise
    than this one, so that a build that took the caller's locale shows: C
    sorts by byte, en_US.UTF-8 puts quorvanta_ before quorvanta-, which
    reorders SHA256SUMS."""
    umask = os.umask(0)
    os.umask(umask)
    zone = os.environ.get("TZ", "")
    return (0o027 if umask == 0o002 else 0o002,
            {"TZ": "Pacific/Pago_Pago" if zone == "Pacific/Kiritimati"
             else "Pacific/Kiritimati",
             "LC_ALL": "en_US.UTF-8" if sorts_by_byte(os.environ) else "C"})


def build_elsewhere(name, env=None):
    """Builds the release again, at least a second later, from a clone of
    this work tree at another path (with its uncommitted changes), under
    elsewhere_conditions(), with the release configuration env; returns the
    Build, whose root is the clone."""
    umask, conditions = elsewhere_conditions()
    time.sleep(1)
    place = scratch(name)
    clone = place / "elsewhere" / "quorvanta"
    clone_work_tree(clone)
    return build_packages(place / "release", dict(env or {}, **conditions),
                          root=clone, umask=umask)


def unsigned_release_elsewhere():
    """The unsigned release built again by build_elsewhere(), once per run:
    read from the folder QUORVANTA_TEST_RELEASE_ELSEWHERE names where an
    earlier test module of the run built it, else built (and kept there,
    where the variable is set). Returns the Build; its root, the clone, is
    gone by then. Tests read it and never change it."""
    if not _ELSEWHERE:
        given = os.environ.get("QUORVANTA_TEST_RELEASE_ELSEWHERE")
        kept = Path(given).resolve() if given else None
        if kept and (kept / "SHA256SUMS").is_file():
            build = Build(kept, 0, (kept / OUTPUT).read_text(), None)
        else:
            build = build_elsewhere("elsewhere", UNSIGNED)
            shutil.rmtree(build.root, ignore_errors=True)
            build = build._replace(root=None)
            if build.status == 0:
                (build.folder / OUTPUT).write_text(build.output)
                if kept:
                    shutil.copytree(build.folder, kept, dirs_exist_ok=True)
                    build = build._replace(folder=kept)
        _ELSEWHERE.append(build)
    return _ELSEWHERE[0]


def differences(first, second):
    """How the releases in two folders differ, packages and manifests, with
    diffoscope's account where it is installed: "" where they are the
    same."""
    return folder_differences(first, second, labels=(str(first), str(second)),
                              diffoscope=True)


def assert_refused(test, earlier, env, message, secrets=(), options=(),
                   before_build=False):
    """tools/release/packages with the options and the release configuration
    env, into a copy of the release folder earlier, ends with status 1 and one
    line "tools/release/packages: " matching the regular expression message,
    leaves the folder as it was, and shows none of the secrets; with
    before_build, without building anything first."""
    folder = scratch("release")
    shutil.copytree(earlier, folder)
    completed = subprocess.run(
        [str(ROOT / "tools" / "release" / "packages"), *map(str, options),
         str(folder)],
        env=build_env(env),
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    test.assertEqual(1, completed.returncode, completed.stdout)
    errors = [line for line in completed.stderr.splitlines()
              if line.startswith("tools/release/packages:")]
    test.assertEqual(1, len(errors), completed.stderr)
    test.assertRegex(errors[0], "^tools/release/packages: " + message)
    test.assertEqual("", differences(earlier, folder))
    test.assertEqual(sorted(p.name for p in Path(earlier).iterdir()),
                     sorted(p.name for p in folder.iterdir()))
    for secret in secrets:
        test.assertNotIn(secret, completed.stdout + completed.stderr)
    if before_build:
        # Each build says "== <preset>" first.
        test.assertNotRegex(completed.stdout, r"(?m)^== (musl|mingw-)")


def exes(folder):
    """The exe of each Windows zip in folder, by target."""
    return {artifact.arch: program_bytes(folder, artifact) for artifact in
            release_artifacts.windows_zips(release_artifacts.present(folder))}


def exe_files(folder):
    """The exe of each Windows zip in folder, written out into a folder of
    its own as <target>.exe; the paths by target."""
    out = scratch("exes")
    out.mkdir()
    paths = {}
    for arch, data in exes(folder).items():
        paths[arch] = out / f"{arch}.exe"
        paths[arch].write_bytes(data)
    return paths


def objdump_for(arch):
    # MinGW-w64's objdump reads no ARM64 exe.
    if arch == "arm64":
        return "/usr/lib/llvm-14/bin/llvm-objdump"
    return f"{arch}-w64-mingw32-objdump"


def form_check(exe, arch, version):
    """Runs the executable form check on exe; returns its status and
    output."""
    return run_tool([sys.executable, ROOT / "tests" / "exe_form_test.py",
                     objdump_for(arch), exe, arch, version])


def stamp_faults(content, name, before, after, zone):
    """What keeps content from being exactly "SET name=stamp" and CR LF,
    with a stamp of local time in zone between the clock readings before
    and after (seconds since 1970)."""
    match = re.fullmatch(rb"SET (.*)=(\d{6}-\d{6})\r\n", content, re.S)
    if not match or match.group(1) != name:
        return f"wrong bytes: {content!r}"
    allowed = {datetime.datetime.fromtimestamp(s, zone)
               .strftime("%y%m%d-%H%M%S").encode()
               for s in range(int(before), int(after) + 1)}
    if match.group(2) not in allowed:
        return f"stamp {match.group(2)} outside {min(allowed)} .. " \
               f"{max(allowed)}"
    return None


def wine_loader(arch):
    """The Wine loader for arch from tools/testing/package-tests, or None; and
    why there is none."""
    value = os.environ.get(f"QUORVANTA_WINE_{arch.upper()}",
                           "skipped: tools/testing/package-tests set no Wine")
    return None if value.startswith("skipped: ") else value, \
        value[len("skipped: "):]


def wine_environment(root=ROOT):
    """What every test run under Wine sets: the NAME=value lines of
    tools/testing/wine-environment, by name."""
    path = Path(root) / "tools" / "testing" / "wine-environment"
    return dict(line.split("=", 1) for line in path.read_text().splitlines()
                if line and not line.startswith("#"))


class WineRun:
    """Runs Windows exes under Wine, in prefixes of a folder of its own:
    each x86 program under the Wine loader for its word size, in one prefix;
    the ARM64 one under the Wine for arm64, in a prefix of its own."""

    def __init__(self, folder):
        self.folder = Path(folder)
        (self.folder / "home").mkdir(parents=True, exist_ok=True)

    def env(self, arch, **extra):
        prefix = "wineprefix-arm64" if arch == "arm64" else "wineprefix"
        return dict(os.environ, **wine_environment(),
                    HOME=str(self.folder / "home"),
                    WINEPREFIX=str(self.folder / prefix), **extra)

    def run(self, wine, arch, exe, args, cwd, **extra):
        # The first start fills the new prefix, which takes seconds.
        return subprocess.run(["timeout", "300", wine, str(exe), *args],
                              cwd=cwd, env=self.env(arch, **extra),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)

    def stop(self, wine, arch):
        # The Wine server outlives the program for a few seconds; end it
        # before its prefix is removed.
        subprocess.run([str(Path(wine).parent / "wineserver"), "-k"],
                       env=self.env(arch), stderr=subprocess.DEVNULL)


def wine_checks(test, wine_run, arch, exe):
    """The exe's usage text and one run under Wine: status, output and
    TMPSET.BAT byte for byte. Skips test where this machine cannot run
    arch's code under Wine."""
    wine, why = wine_loader(arch)
    if wine is None:
        test.skipTest(f"running the {arch} program under Wine: {why}")
    with tempfile.TemporaryDirectory() as run:
        completed = wine_run.run(wine, arch, exe, [], run)
        # The emulator, or the kernel, runs the code and Wine's loader is
        # there: a program that printed nothing has not run, and what Wine
        # said tells why.
        said = "" if completed.stdout else \
            f"{wine} ended with status {completed.returncode} and no " \
            f"output: {completed.stderr[:300]!r}"
        test.assertEqual((1, USAGE), (completed.returncode, completed.stdout),
                         said)
        test.assertFalse(Path(run, "TMPSET.BAT").exists())
        before = time.time()
        completed = wine_run.run(wine, arch, exe, ["BUILDSTAMP"], run,
                                 TZ="UTC")
        after = time.time()
        wine_run.stop(wine, arch)
        test.assertEqual((0, b""), (completed.returncode, completed.stdout))
        bat = Path(run, "TMPSET.BAT")
        test.assertIsNone(stamp_faults(
            bat.read_bytes() if bat.exists() else b"", b"BUILDSTAMP", before,
            after, datetime.timezone.utc))


def assert_carried_exes_signed(test, folder):
    """Each package in folder that carries the exe of another (the
    Chocolatey package) holds that package's exe byte for byte, and it is
    signed; NuGet's client unpacks that exe from the folder."""
    carrying = [a for a in release_artifacts.present(folder) if a.exe_from]
    test.assertTrue(carrying, f"no package in {folder} carries another's exe")
    for artifact in carrying:
        with test.subTest(package=artifact.file):
            carried = release_artifacts.artifact_of(artifact.exe_from)
            exe = program_bytes(folder, carried)
            test.assertIsNotNone(PeFile(exe).signature())
            test.assertEqual(exe, program_bytes(folder, artifact))
            installed, said = nuget_install(folder, package_id(artifact))
            test.assertIsNotNone(installed, said)
            test.assertEqual(exe, (installed / artifact.signed).read_bytes())


def nuget_install(source, package):
    """Installs the package of that id with NuGet's client from the folder
    source as its one package source, into a folder of its own, with a
    home and configuration of its own; returns the folder it unpacked the
    package into (None where it installed none) and what it said."""
    work = scratch("nuget")
    (work / "home").mkdir(parents=True)
    out = work / "packages"
    status, said = run_tool(
        ["nuget", "install", package, "-Source", source,
         "-OutputDirectory", out, "-NonInteractive"],
        env=dict(os.environ, HOME=str(work / "home")),
        stdin=subprocess.DEVNULL)
    installed = sorted(out.glob(f"{package}.*/")) if out.is_dir() else []
    if status != 0 or len(installed) != 1:
        return None, f"nuget ended with status {status}:\n{said}"
    return installed[0], said


def openssl(*args, cwd=None):
    """Runs openssl quietly; CalledProcessError, with what it said on
    standard error, where it fails."""
    subprocess.run(["openssl", *map(str, args)], check=True, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


CODE_SIGNING = """\
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
"""


def code_signing_certificates(folder, names, subject):
    """A throwaway root, root.key and root.pem in folder, and for each of
    names a code-signing certificate that it issued, <name>.key and
    <name>.pem, all valid for 30 days; the common names start with
    subject."""
    folder = Path(folder)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
            folder / "root.key", "-out", folder / "root.pem", "-subj",
            f"/CN={subject} root", "-days", "30", "-addext",
            "basicConstraints=critical,CA:true", "-addext",
            "keyUsage=critical,keyCertSign")
    (folder / "code-signing.cnf").write_text(CODE_SIGNING)
    for serial, name in enumerate(names, 1):
        openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout",
                folder / f"{name}.key", "-out", folder / f"{name}.csr",
                "-subj", f"/CN={subject} {name}")
        openssl("x509", "-req", "-in", folder / f"{name}.csr", "-CA",
                folder / "root.pem", "-CAkey", folder / "root.key",
                "-set_serial", serial, "-days", "30", "-extfile",
                folder / "code-signing.cnf", "-out", folder / f"{name}.pem")


def export_pkcs12(folder, name, password_file, *options):
    """<name>.p12 in folder from <name>.key and <name>.pem there, under the
    password in password_file."""
    folder = Path(folder)
    openssl("pkcs12", "-export", "-inkey", folder / f"{name}.key", "-in",
            folder / f"{name}.pem", *options, "-passout",
            f"file:{password_file}", "-out", folder / f"{name}.p12")


def main():
    args = sys.argv[1:]
    elsewhere = args[:1] == ["--elsewhere"]
    if len(args) != 1 + elsewhere:
        print("usage: release_fixture.py [--elsewhere] FOLDER",
              file=sys.stderr)
        return 2
    folder = Path(args[-1]).resolve()
    if elsewhere:
        os.environ["QUORVANTA_TEST_RELEASE_ELSEWHERE"] = str(folder)
        build = unsigned_release_elsewhere()
    else:
        build = build_unsigned(folder)
    print(build.output, end="")
    return build.status


if __name__ == "__main__":
    sys.exit(main())

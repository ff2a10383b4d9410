#!/usr/bin/env python3
"""Checks what the GitHub workflows mean, read as GitHub runs them.

Usage: workflow_test.py SOURCE_FOLDER [unittest arguments]

windows.yml: the Linux job's shell steps run here in a scratch folder, with
stand-ins for the tools that build (each writes files that name the Windows
target they are for, the test programs' targets taken from
CMakePresets.json), so that each artifact's files are known. Then, for each
leg of the matrix, as GitHub expands it: the artifact the leg downloads holds
its own target's files; the test program it runs is its own target's, given
the exe of its own target's zip and no other argument, and no variable that
selects or skips cases; a failing case fails the leg; the time zone is set
to one of no whole hour first; and every target the Linux job builds reaches
a leg.

release.yml: it runs on pushed tags v* alone; it attests the provenance of
SHA256SUMS's files and each package's SBOM; the draft release is made only
after tools/verify-release passed on another runner, from a checkout at
another path, on the very artifact that is published; contents: read at the
top, id-token and attestations write only for the job that attests,
contents: write only for the one that publishes.

Both: every action pinned to a full commit, with its version in a comment
beside it; no secret or token written into a shell script.

test_seeded_faults_are_found shows each check failing on a copy of a
workflow with a fault seeded into it.
"""
import copy
import fnmatch
import itertools
import json
import os
import posixpath
import re
import shlex
import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

try:
    import yaml
except ImportError:
    yaml = None

SOURCE = None

# Windows zones whose offset from UTC is no whole number of hours.
ZONES_OFF_THE_HOUR = {
    "Afghanistan Standard Time", "Cen. Australia Standard Time",
    "Chatham Islands Standard Time", "India Standard Time",
    "Iran Standard Time", "Marquesas Standard Time",
    "Myanmar Standard Time", "Nepal Standard Time",
    "Newfoundland Standard Time", "Sri Lanka Standard Time",
}

# The release's name for each machine of the MinGW-w64 toolchains.
TARGET_OF_MACHINE = {"x86_64": "x86_64", "i686": "i686", "aarch64": "arm64"}

STATUS_FUNCTIONS = re.compile(r"\b(always|failure|cancelled)\s*\(")
PINNED = re.compile(r"^[\w.-]+/[\w./-]+@[0-9a-f]{40}$")


# --- Reading a workflow ----------------------------------------------------

def load(text):
    workflow = yaml.safe_load(text)
    # YAML 1.1 reads the key on as true.
    if True in workflow:
        workflow["on"] = workflow.pop(True)
    return workflow


def steps_of(job):
    return job.get("steps", [])


def uses(step, action):
    return step.get("uses", "").split("@")[0] == action


def truthy(value):
    return value not in (None, False, "false")


def matrix_legs(job):
    """The matrix's combinations, as GitHub expands them: the product of
    its lists, less exclude, then include, which extends the combinations
    it matches or adds one of its own."""
    matrix = job.get("strategy", {}).get("matrix")
    if not matrix:
        return [{}]
    axes = {k: v for k, v in matrix.items() if k not in ("include",
                                                          "exclude")}
    legs = [dict(zip(axes, values))
            for values in itertools.product(*axes.values())] if axes else []
    for out in matrix.get("exclude", []):
        legs = [leg for leg in legs
                if any(leg.get(k) != v for k, v in out.items())]
    product = [dict(leg) for leg in legs]
    for extra in matrix.get("include", []):
        extended = False
        for leg, original in zip(legs, product):
            if all(original.get(k, v) == v for k, v in extra.items()):
                leg.update(extra)
                extended = True
        if not extended:
            legs.append(dict(extra))
    return legs


def resolve(value, matrix):
    """value with each ${{ matrix.NAME }} replaced; any other expression
    is a fault, as this test cannot know its value."""
    if isinstance(value, dict):
        return {k: resolve(v, matrix) for k, v in value.items()}
    if isinstance(value, list):
        return [resolve(v, matrix) for v in value]
    if not isinstance(value, str):
        return value

    def one(match):
        name = re.fullmatch(r"matrix\.([\w-]+)", match.group(1).strip())
        if not name or name.group(1) not in matrix:
            raise ValueError("cannot tell the value of ${{ %s }}"
                             % match.group(1).strip())
        return str(matrix[name.group(1)])
    return re.sub(r"\$\{\{(.*?)\}\}", one, value)


def windows_path(path):
    """A path as a step gives it, with / and no leading ./."""
    path = posixpath.normpath(path.replace("\\", "/"))
    return "" if path == "." else path


# --- windows.yml: the Linux job, run with stand-ins --------------------------

def windows_targets():
    """{build preset name: (binary folder, target)} of each Windows
    preset."""
    presets = json.loads((SOURCE / "CMakePresets.json").read_text())
    configured = {}
    for preset in presets["configurePresets"]:
        machine = re.search(r"(\w+)-w64-mingw32\.cmake$",
                            preset.get("toolchainFile", ""))
        if machine:
            folder = preset["binaryDir"].replace("${sourceDir}/", "")
            configured[preset["name"]] = (
                folder, TARGET_OF_MACHINE[machine.group(1)])
    return {preset["name"]: configured[preset["configurePreset"]]
            for preset in presets["buildPresets"]
            if preset["configurePreset"] in configured}


# Each stand-in writes, for what it would build, a file whose content names
# the kind of file and its target.
STAND_INS = {
    "bin/apt-get": "exit 0\n",
    "bin/git": "exit 0\n",
    "bin/cmake": r"""
import json, os, sys
presets = json.loads(os.environ["STAND_IN_PRESETS"])
args = sys.argv[1:]
if args[:1] == ["--build"] and "--preset" in args and "--target" in args:
    folder, target = presets[args[args.index("--preset") + 1]]
    name = args[args.index("--target") + 1]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".exe"), "w") as out:
        out.write("test program " + target)
""",
    "tools/packages": r"""
import json, os, sys
targets = {t for _, t in json.loads(os.environ["STAND_IN_PRESETS"]).values()}
folder = sys.argv[-1]
os.makedirs(folder, exist_ok=True)
for target in targets:
    name = "quorvanta-1.1.0-windows-%s.zip" % target
    with open(os.path.join(folder, name), "w") as out:
        out.write("zip " + target)
for name in ("quorvanta-1.1.0-linux-x86_64.tar.gz",
             "quorvanta_1.1.0_amd64.deb", "SHA256SUMS"):
    open(os.path.join(folder, name), "w").close()
""",
    "bench/build-minimal-win32": r"""
import json, os, sys
targets = {t for _, t in json.loads(os.environ["STAND_IN_PRESETS"]).values()}
target, output = sys.argv[1:]
assert target in targets, target
with open(output, "w") as out:
    out.write("floor " + target)
""",
}


RAN = {}


def run_linux_job(job):
    """Runs the job's shell steps in a scratch folder with the stand-ins;
    returns {artifact name: {path in the artifact: content}}. A job is run
    once."""
    key = json.dumps(job, sort_keys=True)
    if key not in RAN:
        RAN[key] = run_with_stand_ins(job)
    return copy.deepcopy(RAN[key])


def run_with_stand_ins(job):
    presets = windows_targets()
    artifacts = {}
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        for name, body in STAND_INS.items():
            path = work / name
            path.parent.mkdir(parents=True, exist_ok=True)
            interpreter = "#!/bin/sh\n" if body == "exit 0\n" else \
                "#!/usr/bin/env python3\n"
            path.write_text(interpreter + body)
            path.chmod(path.stat().st_mode | stat.S_IXUSR)
        env = dict(os.environ, GITHUB_WORKSPACE=str(work),
                   STAND_IN_PRESETS=json.dumps(presets),
                   PATH=f"{work / 'bin'}:{os.environ['PATH']}")
        for step in steps_of(job):
            if "run" in step:
                if "${{" in step["run"]:
                    raise ValueError("an expression in a shell step: "
                                     + step["run"])
                done = subprocess.run(["bash", "-e", "-c", step["run"]],
                                      cwd=work, env=env, capture_output=True,
                                      text=True)
                if done.returncode != 0:
                    raise AssertionError(f"{step['run']}\nfailed with the "
                                         f"stand-ins: {done.stderr}")
            elif uses(step, "actions/upload-artifact"):
                top = work / step["with"]["path"]
                files = [top] if top.is_file() else sorted(
                    p for p in top.rglob("*") if p.is_file())
                artifacts[step["with"]["name"]] = {
                    p.name if p == top else str(p.relative_to(top)):
                    p.read_text() for p in files}
    return artifacts


def artifact_target(files):
    """The one target an artifact's files are for, or None."""
    targets = {content.split()[-1] for content in files.values()}
    return targets.pop() if len(targets) == 1 else None


def artifact_problems(artifacts):
    problems = []
    for name, files in artifacts.items():
        if artifact_target(files) is None:
            problems.append(f"artifact {name} holds files of more than one "
                            f"target: {sorted(files.values())}")
        kinds = sorted(" ".join(c.split()[:-1]) for c in files.values())
        if kinds != ["floor", "test program", "zip"]:
            problems.append(f"artifact {name} holds {kinds}, not one zip, "
                            f"one test program and one floor")
    return problems


# --- windows.yml: the Windows legs -----------------------------------------

def invocation(run, program):
    """(path, arguments) of the line of run that starts program."""
    for line in run.splitlines():
        line = line.strip()
        if program in line and line.startswith("&"):
            words = shlex.split(line[1:].strip(), posix=True)
            return words[0], words[1:]
    return None, None


def option(run, name):
    words = shlex.split(run.replace("\\", "/"), posix=True)
    return words[words.index(name) + 1] if name in words else None


def leg_problems(workflow, artifacts):
    """What is wrong with each Windows leg; and the targets whose zip and
    test program a leg runs."""
    problems, reached = [], set()
    for job_name, job in workflow["jobs"].items():
        for matrix in matrix_legs(job):
            # A leg that tests: on Windows, with what the Linux job built.
            try:
                runner = resolve(job.get("runs-on", ""), matrix)
                steps = [resolve(step, matrix) for step in steps_of(job)]
                if not str(runner).startswith("windows") or not any(
                        uses(s, "actions/download-artifact") or
                        "windows_e2e_test" in s.get("run", "")
                        for s in steps):
                    continue
            except ValueError as error:
                problems.append(f"{job_name} {matrix}: {error}")
                continue
            where = f"{job_name} {matrix}"
            target = matrix.get("target")
            problems += one_leg(where, target, workflow, job, steps,
                                artifacts, reached)
    built = {artifact_target(files) for files in artifacts.values()} | {
        target for _, target in windows_targets().values()}
    for target in sorted(built - reached - {None}):
        problems.append(f"the {target} exe reaches no Windows leg")
    return problems, reached


def one_leg(where, target, workflow, job, steps, artifacts, reached):
    problems = []
    # What the leg has: each downloaded artifact's files under its path.
    files = {}
    for step in steps:
        if uses(step, "actions/download-artifact"):
            name = step.get("with", {}).get("name")
            into = windows_path(step.get("with", {}).get("path", "."))
            if name not in artifacts:
                problems.append(f"{where}: downloads {name}, which the "
                                f"Linux job does not upload")
                continue
            holds = artifact_target(artifacts[name]) or "no one target"
            if holds != target:
                problems.append(f"{where}: downloads {name}, the artifact "
                                f"of {holds}")
            for path, content in artifacts[name].items():
                files[posixpath.join(into, path)] = content

    runs = [step.get("run", "") for step in steps]
    tests = [i for i, run in enumerate(runs) if "windows_e2e_test" in run]
    if len(tests) != 1:
        return problems + [f"{where}: {len(tests)} steps run the test "
                           f"program, not one"]
    test = steps[tests[0]]
    program, arguments = invocation(test["run"], "windows_e2e_test")
    ran = files.get(windows_path(program or ""))
    if ran != f"test program {target}":
        problems.append(f"{where}: runs {program}, which is "
                        f"{ran or 'no file it downloaded'}")
    if arguments != ["$env:QUORVANTA_EXE"]:
        problems.append(f"{where}: gives the test program {arguments}, not "
                        f"the exe alone: no argument may select cases")

    # The exe comes from the zip that the step setting QUORVANTA_EXE opens.
    setters = [i for i, run in enumerate(runs) if "QUORVANTA_EXE=" in run]
    zips = [z for i in setters if i < tests[0]
            for z in re.findall(r'"([^"]+\.zip)"', runs[i])]
    opened = sorted(content for z in zips for path, content in files.items()
                    if fnmatch.fnmatch(path, windows_path(z)))
    if opened != [f"zip {target}"]:
        problems.append(f"{where}: the exe comes from {opened or 'no zip'}, "
                        f"not the {target} zip")
    elif ran == f"test program {target}":
        reached.add(target)

    timing = [run for run in runs if "windows-timing.ps1" in run]
    for run in timing:
        floor = files.get(windows_path(option(run, "-Floor") or ""))
        if floor != f"floor {target}" or \
                option(run, "-Exe") != "$env:QUORVANTA_EXE":
            problems.append(f"{where}: times the exe against {floor}")

    # No case may be left out: no variable that filters or lets a case
    # skip, and a failure fails the leg.
    for scope, env in (("workflow", workflow.get("env")),
                       ("job", job.get("env")), ("step", test.get("env"))):
        for name in env or {}:
            if name.startswith("GTEST_") or name == "QVT_ALLOW_SKIPS":
                problems.append(f"{where}: sets {name} for the {scope}")
    for run in runs:
        for name in re.findall(r"\b(GTEST_\w+|QVT_ALLOW_SKIPS)\b", run):
            problems.append(f"{where}: a step sets {name}")
    if truthy(test.get("continue-on-error")) or \
            truthy(job.get("continue-on-error")) or "if" in test:
        problems.append(f"{where}: the tests may be left out, or fail "
                        f"without failing the leg")

    zones = [z for run in runs[:tests[0]]
             for z in re.findall(r'tzutil\s+/s\s+"([^"]+)"', run)]
    if not zones or zones[-1] not in ZONES_OFF_THE_HOUR:
        problems.append(f"{where}: the tests run in the zone "
                        f"{zones[-1] if zones else 'of the runner'}, not one "
                        f"of no whole hour")
    return problems


def windows_problems(workflow):
    jobs = [job for job in workflow["jobs"].values()
            if any(uses(s, "actions/upload-artifact") for s in steps_of(job))
            and "windows" not in str(job.get("runs-on"))]
    if len(jobs) != 1:
        return [f"{len(jobs)} Linux jobs upload artifacts, not one"]
    artifacts = run_linux_job(jobs[0])
    problems, _ = leg_problems(workflow, artifacts)
    return artifact_problems(artifacts) + problems


# --- release.yml -----------------------------------------------------------

def runs_in(job, command):
    return any(command in step.get("run", "") for step in steps_of(job))


def needed(workflow, name):
    """Every job that job name needs, directly or not."""
    found, todo = set(), [name]
    while todo:
        wants = workflow["jobs"][todo.pop()].get("needs", [])
        for job in [wants] if isinstance(wants, str) else wants:
            if job not in found:
                found.add(job)
                todo.append(job)
    return found


def trigger_problems(workflow):
    on = workflow["on"]
    if set(on) != {"push"} or set(on["push"] or {}) != {"tags"} or \
            not all(str(t).startswith("v") for t in on["push"]["tags"]):
        return [f"runs on {on}, not on pushed tags v* alone"]
    return []


def publish_problems(workflow):
    jobs = workflow["jobs"]
    problems = []
    publishers = [n for n, j in jobs.items() if runs_in(j, "gh release")]
    verifiers = [n for n, j in jobs.items()
                 if runs_in(j, "tools/verify-release")]
    if not publishers or not verifiers:
        return ["no job publishes, or none runs tools/verify-release"]
    for publisher in publishers:
        before = needed(workflow, publisher)
        if not before & set(verifiers):
            problems.append(f"{publisher} publishes without waiting for "
                            f"{verifiers}")
        for name in before - set(verifiers) | {publisher}:
            if STATUS_FUNCTIONS.search(str(jobs[name].get("if", ""))) and \
                    needed(workflow, name) & set(verifiers):
                problems.append(f"{name} runs even when the rebuild failed: "
                                f"if: {jobs[name]['if']}")
        published = {s["with"]["name"] for s in steps_of(jobs[publisher])
                     if uses(s, "actions/download-artifact")}
        for verifier in verifiers:
            job = jobs[verifier]
            verified = {s["with"]["name"] for s in steps_of(job)
                        if uses(s, "actions/download-artifact")}
            if published != verified:
                problems.append(f"{publisher} publishes {published}, "
                                f"{verifier} verified {verified}")
    for verifier in verifiers:
        job = jobs[verifier]
        if truthy(job.get("continue-on-error")) or any(
                truthy(s.get("continue-on-error")) for s in steps_of(job)):
            problems.append(f"{verifier} passes even when a step fails")
        checkouts = [s.get("with", {}).get("path", "")
                     for s in steps_of(job) if uses(s, "actions/checkout")]
        if not checkouts or windows_path(checkouts[0]) == "":
            problems.append(f"{verifier} rebuilds in the workspace's own "
                            f"folder, not at another path")
        if runs_in(job, "tools/packages"):
            problems.append(f"{verifier} builds the release it verifies")
    return problems


def attest_problems(workflow):
    problems = []
    for name, job in workflow["jobs"].items():
        steps = steps_of(job)
        built = [i for i, s in enumerate(steps)
                 if "tools/packages" in s.get("run", "")]
        for i, step in enumerate(steps):
            if uses(step, "actions/attest") and (not built or i < built[-1]):
                problems.append(f"{name}: attests before the release is "
                                f"built")
    # The folder that is published, and the job that uploads it.
    published = {s["with"]["name"] for j in workflow["jobs"].values()
                 if runs_in(j, "gh release") for s in steps_of(j)
                 if uses(s, "actions/download-artifact")}
    folders = [(s["with"]["path"], j) for j in workflow["jobs"].values()
               for s in steps_of(j) if uses(s, "actions/upload-artifact")
               and s["with"]["name"] in published]
    if len(folders) != 1:
        return problems + [f"{len(folders)} jobs upload what is published"]
    folder, job = folders[0]
    attests = [s.get("with", {}) for s in steps_of(job)
               if uses(s, "actions/attest")]
    provenance = [a for a in attests if set(a) == {"subject-checksums"}]
    if [a["subject-checksums"] for a in provenance] != \
            [f"{folder}/SHA256SUMS"]:
        problems.append(f"the provenance attested is of "
                        f"{[a.get('subject-checksums') for a in provenance]}"
                        f", not of the published {folder}/SHA256SUMS")
    sboms = {a.get("subject-path", ""): a.get("sbom-path")
             for a in attests if "sbom-path" in a}
    for package in ("-linux-x86_64.tar.gz", "_amd64.deb",
                    "-windows-i686.zip", "-windows-x86_64.zip",
                    "-windows-arm64.zip"):
        subject = [s for s in sboms if s.endswith(package)
                   and s.startswith(folder + "/")]
        if len(subject) != 1 or sboms[subject[0]] != subject[0] + ".cdx.json":
            problems.append(f"no SBOM attested for the {package} package "
                            f"from its own .cdx.json")
    return problems


def permission_problems(workflow):
    problems = []
    if workflow.get("permissions") != {"contents": "read"}:
        problems.append(f"the workflow grants {workflow.get('permissions')}, "
                        f"not contents: read")
    for name, job in workflow["jobs"].items():
        granted = job.get("permissions", workflow.get("permissions"))
        attests = any(uses(s, "actions/attest") for s in steps_of(job))
        publishes = runs_in(job, "gh release")
        wanted = {"contents": "read"}
        if attests:
            wanted = {"contents": "read", "id-token": "write",
                      "attestations": "write"}
        if publishes:
            wanted = {"contents": "write"}
        if granted != wanted:
            problems.append(f"{name} is granted {granted}, not {wanted}")
    return problems


def release_problems(workflow):
    return trigger_problems(workflow) + publish_problems(workflow) + \
        attest_problems(workflow) + permission_problems(workflow)


# --- Both ------------------------------------------------------------------

def pin_problems(texts):
    """texts: {file name: workflow text}."""
    problems, commits = [], {}
    for name, text in texts.items():
        for line in text.splitlines():
            used = re.match(r"\s*(?:-\s+)?uses:\s*(\S+)\s*(#.*)?$", line)
            if not used or used.group(1).startswith("./"):
                continue
            action = used.group(1)
            if not PINNED.match(action):
                problems.append(f"{name}: {action} is not pinned to a commit")
            elif not re.match(r"#\s*v\d", used.group(2) or ""):
                problems.append(f"{name}: {action} has no version beside it")
            else:
                commits.setdefault(action.split("@")[0], set()).add(
                    (action.split("@")[1], used.group(2)))
    for action, pins in commits.items():
        if len(pins) > 1:
            problems.append(f"{action} is pinned to {sorted(pins)}")
    return problems


def secret_problems(workflow):
    problems = []
    for name, job in workflow["jobs"].items():
        for step in steps_of(job):
            if re.search(r"\$\{\{[^}]*\b(secrets\.|github\.token)",
                         step.get("run", "")):
                problems.append(f"{name}: a secret is written into the "
                                f"script of {step.get('name', step['run'])}")
    return problems


# --- The tests -------------------------------------------------------------

def read(name):
    return (SOURCE / ".github" / "workflows" / name).read_text()


def seeded(name, old, new):
    """The workflow name with old replaced by new, parsed."""
    text = read(name)
    assert text.count(old) == 1, (name, old)
    return load(text.replace(old, new))


def seeded_in(name, change):
    """The workflow name, parsed, after change(workflow)."""
    workflow = copy.deepcopy(load(read(name)))
    change(workflow)
    return workflow


def arm64_leg_takes_i686(workflow):
    job = workflow["jobs"]["windows"]
    for leg in job["strategy"]["matrix"]["include"]:
        leg["artifact"] = "i686" if leg["target"] == "arm64" else \
            leg["target"]
    for step in steps_of(job):
        if uses(step, "actions/download-artifact"):
            step["with"]["name"] = "windows-${{ matrix.artifact }}"


def build_release_last(workflow):
    steps = steps_of(workflow["jobs"]["assemble"])
    build = next(s for s in steps if "tools/packages" in s.get("run", ""))
    steps.remove(build)
    steps.append(build)


def without_legs_of(target):
    def change(workflow):
        matrix = workflow["jobs"]["windows"]["strategy"]["matrix"]
        matrix["include"] = [leg for leg in matrix["include"]
                             if leg["target"] != target]
    return change


def set_in(path, value):
    def change(workflow):
        place = workflow
        for key in path[:-1]:
            place = place[key]
        place[path[-1]] = value
    return change


def test_step(workflow):
    return next(s for s in steps_of(workflow["jobs"]["windows"])
                if "windows_e2e_test" in s.get("run", ""))


class WorkflowMeaningTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if yaml is None:
            raise unittest.SkipTest("no python3-yaml (Debian package "
                                    "python3-yaml)")

    def test_each_windows_leg_tests_its_own_target_with_every_case(self):
        self.assertEqual([], windows_problems(load(read("windows.yml"))))

    def test_every_built_target_reaches_a_windows_leg(self):
        workflow = load(read("windows.yml"))
        artifacts = run_linux_job(workflow["jobs"]["build"])
        _, reached = leg_problems(workflow, artifacts)
        self.assertEqual({t for _, t in windows_targets().values()}, reached)
        self.assertEqual({"x86_64", "i686", "arm64"}, reached)

    def test_release_runs_verifies_attests_and_publishes_as_meant(self):
        workflow = load(read("release.yml"))
        for check in (trigger_problems, publish_problems, attest_problems,
                      permission_problems):
            with self.subTest(check.__name__):
                self.assertEqual([], check(workflow))

    def test_actions_pinned_and_secrets_kept_out_of_scripts(self):
        texts = {name: read(name) for name in ("windows.yml", "release.yml")}
        self.assertEqual([], pin_problems(texts))
        for name, text in texts.items():
            with self.subTest(name):
                self.assertEqual([], secret_problems(load(text)))

    def test_seeded_faults_are_found(self):
        w, r = "windows.yml", "release.yml"
        test_run = ('& ".\\windows-${{ matrix.target }}\\windows_e2e_test.exe"'
                    ' $env:QUORVANTA_EXE')
        cases = [
            ("the test step filters out every case", windows_problems,
             seeded(w, test_run, test_run + " --gtest_filter=-*")),
            ("the ARM64 leg downloads the i686 artifact", windows_problems,
             seeded_in(w, arm64_leg_takes_i686)),
            ("a variable filters the cases", windows_problems,
             seeded_in(w, lambda wf: test_step(wf).update(
                 env={"GTEST_FILTER": "Usage.*"}))),
            ("skipped cases are let pass", windows_problems,
             seeded_in(w, set_in(["jobs", "windows", "env"],
                                 {"QVT_ALLOW_SKIPS": "1"}))),
            ("a failing case does not fail the leg", windows_problems,
             seeded_in(w, lambda wf: test_step(wf).update(
                 {"continue-on-error": True}))),
            ("every leg runs the x86_64 test program", windows_problems,
             seeded(w, test_run, test_run.replace(
                 "${{ matrix.target }}", "x86_64"))),
            ("every artifact gets the x86_64 test program", windows_problems,
             seeded(w, 'cp "build-$preset/windows_e2e_test.exe"',
                    'cp "build-mingw-x86_64/windows_e2e_test.exe"')),
            ("the exe of another zip", windows_problems,
             seeded(w, "quorvanta-*-windows-${{ matrix.target }}.zip",
                    "quorvanta-*-windows-i686.zip")),
            ("no leg tests the i686 exe", windows_problems,
             seeded_in(w, without_legs_of("i686"))),
            ("the test step never runs", windows_problems,
             seeded_in(w, lambda wf: test_step(wf).update({"if": False}))),
            ("a zone of whole hours", windows_problems,
             seeded(w, 'tzutil /s "Nepal Standard Time"',
                    'tzutil /s "Tokyo Standard Time"')),
            ("an action by its tag", lambda wf: pin_problems(
                {w: read(w).replace("@3d3c42e5aac5ba805825da76410c181273ba9"
                                    "0b1 # v7.0.1", "@v7")}),
             None),
            ("a secret in a script", secret_problems,
             seeded(r, 'printf \'%s\' "$PIN"',
                    "printf '%s' '${{ secrets.SIGNING_PIN }}'")),
            ("a release from a branch", trigger_problems,
             seeded(r, "    tags: ['v*']",
                    "    tags: ['v*']\n    branches: [main]")),
            ("a release from any tag", trigger_problems,
             seeded(r, "tags: ['v*']", "tags: ['*']")),
            ("publishing before the rebuild", publish_problems,
             seeded(r, "    needs: rebuild\n", "    needs: assemble\n")),
            ("publishing whatever the rebuild said", publish_problems,
             seeded(r, "    needs: rebuild\n",
                    "    needs: rebuild\n    if: always()\n")),
            ("a rebuild that cannot fail", publish_problems,
             seeded(r, "      - name: tools/verify-release on the assembled "
                       "release\n",
                    "      - name: tools/verify-release on the assembled "
                    "release\n        continue-on-error: true\n")),
            ("a rebuild in the same folder", publish_problems,
             seeded(r, "        with:\n          path: elsewhere/quorvanta\n",
                    "")),
            ("a rebuild that verifies its own build", publish_problems,
             seeded(r, "          elsewhere/quorvanta/tools/verify-release "
                       "release\n",
                    "          tools/packages release\n"
                    "          elsewhere/quorvanta/tools/verify-release "
                    "release\n")),
            ("publishing another artifact than the verified one",
             publish_problems,
             seeded_in(r, lambda wf: steps_of(wf["jobs"]["publish"])[0][
                 "with"].update(name="unsigned-exes"))),
            ("no provenance of SHA256SUMS", attest_problems,
             seeded(r, "subject-checksums: dist/SHA256SUMS",
                    "subject-path: dist/SHA256SUMS")),
            ("attesting before the release is built", attest_problems,
             seeded_in(r, build_release_last)),
            ("no SBOM of the .deb", attest_problems,
             seeded(r, "sbom-path: dist/quorvanta_${{ "
                       "needs.build.outputs.version }}_amd64.deb.cdx.json",
                    "sbom-path: dist/quorvanta-${{ needs.build.outputs."
                    "version }}-linux-x86_64.tar.gz.cdx.json")),
            ("more for the whole workflow", permission_problems,
             seeded(r, "permissions:\n  contents: read\n",
                    "permissions:\n  contents: read\n  id-token: write\n")),
            ("the token for a job that does not attest",
             permission_problems,
             seeded_in(r, set_in(["jobs", "rebuild", "permissions"],
                                 {"contents": "read", "id-token": "write"}))),
            ("writing for a job that does not publish", permission_problems,
             seeded_in(r, set_in(["jobs", "build", "permissions"],
                                 {"contents": "write"}))),
        ]
        for what, check, workflow in cases:
            with self.subTest(what):
                problems = check(workflow)
                if os.environ.get("SHOW_PROBLEMS"):
                    print(f"\n{what}:\n  " + "\n  ".join(problems))
                self.assertNotEqual([], problems)


if __name__ == "__main__":
    SOURCE = Path(sys.argv[1])
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])

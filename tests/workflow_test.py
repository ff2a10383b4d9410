#!/usr/bin/env python3
"""Checks what the GitHub workflows do, by running them here as GitHub
would, with stand-ins for what only a runner has.

Usage: workflow_test.py SOURCE_FOLDER [unittest arguments]

Every step that runs something is one call: of a script of the repository
(tools/ci/, tools/testing/install-test-packages, tools/release/packages, ...), or, on the
Windows legs, of the test program, so that the step's status is the
script's. The jobs that run on Linux run here, step by step, in a scratch
folder for each job: the checkout copies the repository's tools, the
artifacts pass from job to job, `if` and `${{ }}` are evaluated as GitHub
evaluates them, and stand-ins take the place of what builds, signs, verifies
and publishes (each records its arguments). So a failing test, a failing
verify and each signing route are seen to fail, or to sign, as they would
there.

windows.yml: the build job runs here; then, for each leg of the matrix as
GitHub expands it (the five documented (runner, target) legs, and no
other): the artifact the leg downloads holds its own target's files; the
test program it runs is its own target's, given the exe of its own target's
zip and nothing else, with no variable that selects or skips cases, in a
step that is one call of it; the time zone is set before, to one of no whole
hour, by tools/ci/set-time-zone.ps1, which checks tzutil's status and reads
the zone back (PowerShell does not run here: its script is read); and a
failing tools/test-all fails its job.

release.yml: it runs on pushed tags v* alone; for each signing route, the
whole workflow runs here: the route's exes signed or not, the release built
from the signed exes where they are signed, attested, verified, and only
then published; a failed verify, a placeholder signing step or a tag that is
not the version publishes nothing; the PIN reaches the signer in a file and
on no command line. Permissions: contents: read at the top, id-token and
attestations write only for the job that attests, contents: write only for
the one that publishes.

Both: every action pinned to a full commit, with its version in a comment
beside it; no secret or token written into a shell script.

ExpressionTest holds the evaluator itself to a table of its own cases
(expression, context, value; if:, a step before failed or not, whether the
step runs), and runs a small workflow whose steps and jobs follow a failure:
each runs only where its if: says so.

test_seeded_faults_are_found shows each check failing on a copy of a
workflow with a fault seeded into it; a seed whose anchor is not found is
an error of its own ("could not seed"), not a fault that went unnoticed.
"""
import concurrent.futures
import copy
import itertools
import json
import math
import os
import posixpath
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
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

# The Windows legs that doc/testing.md documents: (runner, target).
WINDOWS_LEGS = [
    ("windows-2025", "x86_64"),
    ("windows-2025", "i686"),
    ("windows-11-arm", "arm64"),
    ("windows-11-arm", "x86_64"),
    ("windows-11-arm", "i686"),
]

# The release's name for each machine of the MinGW-w64 toolchains.
TARGET_OF_MACHINE = {"x86_64": "x86_64", "i686": "i686", "aarch64": "arm64"}

STATUS_FUNCTIONS = re.compile(r"\b(always|failure|cancelled|success)\s*\(")
PINNED = re.compile(r"^[\w.-]+/[\w./-]+@[0-9a-f]{40}$")

# The secrets and variables the release runs with here.
PIN = "31415926"
SECRETS = {
    "SIGNING_PKCS11_MODULE": "/usr/lib/token/module.so",
    "SIGNING_PKCS11_KEY": "pkcs11:token=release;object=key;type=private",
    "SIGNING_CERT": "-----BEGIN CERTIFICATE-----\nMIIB\n"
                    "-----END CERTIFICATE-----",
    "SIGNING_PIN": PIN,
}


class CouldNotSeed(Exception):
    """A seeded fault's anchor is not in the file: the fault was not
    seeded, so whether it is caught is not known."""


# --- Reading a workflow ----------------------------------------------------

def load(text):
    workflow = yaml.safe_load(text)
    # YAML 1.1 reads the key on as true.
    if True in workflow:
        workflow["on"] = workflow.pop(True)
    return workflow


def read(name):
    return (SOURCE / ".github" / "workflows" / name).read_text()


def steps_of(job):
    return job.get("steps", [])


def uses(step, action):
    return step.get("uses", "").split("@")[0] == action


def truthy(value):
    return value not in (None, False, "false")


def project_version():
    return re.search(r"project\(quorvanta VERSION ([0-9.]+)",
                     (SOURCE / "CMakeLists.txt").read_text()).group(1)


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
    """value with each ${{ matrix.NAME }} replaced, and ${{ github.workspace
    }} by WORKSPACE; any other expression is a fault, as the Windows legs do
    not run here and their values cannot be known."""
    if isinstance(value, dict):
        return {k: resolve(v, matrix) for k, v in value.items()}
    if isinstance(value, list):
        return [resolve(v, matrix) for v in value]
    if not isinstance(value, str):
        return value

    def one(match):
        expression = match.group(1).strip()
        if expression == "github.workspace":
            return "WORKSPACE"
        name = re.fullmatch(r"matrix\.([\w-]+)", expression)
        if not name or name.group(1) not in matrix:
            raise ValueError("cannot tell the value of ${{ %s }}"
                             % expression)
        return str(matrix[name.group(1)])
    return re.sub(r"\$\{\{(.*?)\}\}", one, value)


def windows_path(path):
    """A path as a step gives it, with / and no leading ./ or workspace."""
    path = path.replace("\\", "/")
    if path.startswith("WORKSPACE/"):
        path = path[len("WORKSPACE/"):]
    path = posixpath.normpath(path)
    return "" if path == "." else path


# --- Expressions, as GitHub evaluates them ---------------------------------

TOKEN = re.compile(r"\s*(?:(?P<string>'(?:[^']|'')*')|(?P<number>-?\d+(?:\.\d+)?)"
                   r"|(?P<op>==|!=|<=|>=|&&|\|\||[!<>(),\[\]])"
                   r"|(?P<name>[A-Za-z_][\w-]*(?:\.[\w*-]+)*))")


class Expression:
    """A parser and evaluator of the expression language's subset that the
    workflows use: literals, property paths, ==, !=, <, >, !, &&, ||
    (which give one of their operands), parentheses and the functions
    below."""

    def __init__(self, text, context, failed=False):
        self.tokens, at = [], 0
        text = text.strip()
        while at < len(text):
            match = TOKEN.match(text, at)
            if not match or match.end() == at:
                raise ValueError(f"cannot read the expression {text!r}")
            kind = match.lastgroup
            self.tokens.append((kind, match.group(kind)))
            at = match.end()
            while at < len(text) and text[at].isspace():
                at += 1
        self.at = 0
        self.context = context
        self.failed = failed
        self.text = text

    def value(self):
        result = self.either()
        if self.at != len(self.tokens):
            raise ValueError(f"cannot read the expression {self.text!r}")
        return result

    def peek(self):
        return self.tokens[self.at][1] if self.at < len(self.tokens) else None

    def take(self, expected=None):
        kind, token = self.tokens[self.at]
        if expected is not None and token != expected:
            raise ValueError(f"{expected} expected in {self.text!r}")
        self.at += 1
        return kind, token

    def either(self):
        left = self.both()
        while self.peek() == "||":
            self.take()
            right = self.both()
            left = left if true(left) else right
        return left

    def both(self):
        left = self.comparison()
        while self.peek() == "&&":
            self.take()
            right = self.comparison()
            left = right if true(left) else left
        return left

    def comparison(self):
        left = self.unary()
        while self.peek() in ("==", "!=", "<", ">", "<=", ">="):
            _, operator = self.take()
            right = self.unary()
            left = compare(left, operator, right)
        return left

    def unary(self):
        if self.peek() == "!":
            self.take()
            return not true(self.unary())
        return self.primary()

    def primary(self):
        kind, token = self.take()
        if token == "(":
            inner = self.either()
            self.take(")")
            return inner
        if kind == "string":
            return token[1:-1].replace("''", "'")
        if kind == "number":
            return float(token)
        if token in ("true", "false"):
            return token == "true"
        if token == "null":
            return None
        if self.peek() == "(":
            self.take()
            arguments = []
            while self.peek() != ")":
                arguments.append(self.either())
                if self.peek() == ",":
                    self.take()
            self.take(")")
            return self.call(token, arguments)
        place = self.context
        for part in token.split("."):
            place = place.get(part) if isinstance(place, dict) else None
        while self.peek() == "[":
            self.take()
            key = self.either()
            self.take("]")
            place = place.get(key) if isinstance(place, dict) else \
                place[int(key)] if isinstance(place, list) else None
        return place

    def call(self, name, arguments):
        name = name.lower()
        if name == "success":
            return not self.failed
        if name == "failure":
            return self.failed
        if name == "always":
            return True
        if name == "cancelled":
            return False
        if name == "fromjson":
            return json.loads(arguments[0])
        if name == "tojson":
            return json.dumps(arguments[0])
        if name == "contains":
            haystack, needle = arguments
            if isinstance(haystack, list):
                return needle in haystack
            return str(needle).lower() in str(haystack).lower()
        if name == "startswith":
            return str(arguments[0]).lower().startswith(
                str(arguments[1]).lower())
        raise ValueError(f"no function {name}() here")


def true(value):
    return value not in (None, False, 0, "") and not (
        isinstance(value, float) and math.isnan(value))


def number(value):
    if value is None:
        return 0.0
    if isinstance(value, bool):
        return float(value)
    if isinstance(value, float):
        return value
    try:
        return float(value.strip() or 0)
    except ValueError:
        return math.nan


def compare(left, operator, right):
    if isinstance(left, str) and isinstance(right, str):
        left, right = left.casefold(), right.casefold()
    elif type(left) is not type(right):
        left, right = number(left), number(right)
    if operator in ("==", "!="):
        return (left == right) == (operator == "==")
    if isinstance(left, float) and (math.isnan(left) or math.isnan(right)):
        return False
    return {"<": left < right, ">": left > right, "<=": left <= right,
            ">=": left >= right}[operator]


def text_of(value):
    if value is True or value is False:
        return str(value).lower()
    if value is None:
        return ""
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    if isinstance(value, (dict, list)):
        return json.dumps(value)
    return str(value)


def evaluate(value, context, failed=False):
    """value with its expressions evaluated: a string that is one ${{ }}
    alone gives the expression's value, others a string."""
    if isinstance(value, dict):
        return {k: evaluate(v, context, failed) for k, v in value.items()}
    if isinstance(value, list):
        return [evaluate(v, context, failed) for v in value]
    if not isinstance(value, str):
        return value
    whole = re.fullmatch(r"\s*\$\{\{(.*?)\}\}\s*", value, re.S)
    if whole:
        return Expression(whole.group(1), context, failed).value()
    return re.sub(r"\$\{\{(.*?)\}\}", lambda m: text_of(
        Expression(m.group(1), context, failed).value()), value, flags=re.S)


def condition(text, context, failed):
    """Whether a step or job with if: text runs: without a status function
    GitHub adds success()."""
    if text is None:
        return not failed
    if isinstance(text, bool):
        return text and not failed
    text = str(text).strip()
    whole = re.fullmatch(r"\$\{\{(.*)\}\}", text, re.S)
    if whole:
        text = whole.group(1)
    if not STATUS_FUNCTIONS.search(text):
        text = f"success() && ({text})"
    return true(Expression(text, context, failed).value())


# --- Stand-ins: what a runner has, and what builds, signs and publishes -------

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


# Each stand-in records its arguments (and, where it says so, more) as a
# line of JSON in STAND_IN_LOG.
RECORD = r"""#!/usr/bin/env python3
import json, os, sys, zipfile
TOOL = %r
def record(**extra):
    with open(os.environ["STAND_IN_LOG"], "a") as log:
        log.write(json.dumps(dict(tool=TOOL, args=sys.argv[1:],
                                  job=os.environ.get("STAND_IN_JOB", ""),
                                  **extra)) + "\n")
"""

STAND_INS = {
    "bin/apt-get": "record()\n",
    "bin/gh": "record()\n",
    "bin/sudo": r"""
record()
args = sys.argv[1:]
while args and args[0].startswith("-"):
    args.pop(0)
os.execvp(args[0], args)
""",
    "bin/git": r"""
record()
if "log" in sys.argv[1:]:
    print(os.environ["STAND_IN_EPOCH"])
""",
    "bin/cmake": r"""
record()
presets = json.loads(os.environ["STAND_IN_PRESETS"])
args = sys.argv[1:]
if args[:1] == ["--build"] and "--preset" in args and "--target" in args:
    folder, target = presets[args[args.index("--preset") + 1]]
    name = args[args.index("--target") + 1]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".exe"), "w") as out:
        out.write("test program " + target)
""",
    "bench/build-minimal-win32": r"""
record()
targets = json.loads(os.environ["STAND_IN_TARGETS"])
target, output = sys.argv[1:]
assert target in targets, target
with open(output, "w") as out:
    out.write("floor " + target)
""",
    "tools/testing/install-test-packages": "record()\n",
    "tools/test-all": r"""
record()
sys.exit(int(os.environ.get("STAND_IN_TEST_STATUS", "0")))
""",
    "tools/release/verify-release": r"""
record()
assert os.path.isfile(os.path.join(sys.argv[1], "SHA256SUMS"))
sys.exit(int(os.environ.get("STAND_IN_VERIFY_STATUS", "0")))
""",
    # The release's packages, those of the release artifact list: each
    # that carries a Windows exe holds "exe <target>", or "signed exe
    # <target>" where built from signed exes, which it takes only where each
    # is there and signed.
    "tools/release/packages": r"""
record(env={k: v for k, v in os.environ.items()
            if k.startswith("QUORVANTA_")})
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import release_artifacts
version = os.environ["STAND_IN_VERSION"]
listed = release_artifacts.artifacts(version)
zips = release_artifacts.windows_zips(listed)
args = sys.argv[1:]
def write(path, content):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w") as out:
        out.write(content)
def exe(artifact):
    return artifact.file[:-len(".zip")] + ".exe"
if args[:1] == ["--unsigned-exes"]:
    for artifact in zips:
        write(os.path.join(args[1], exe(artifact)), "exe " + artifact.arch)
    sys.exit(0)
signed = None
if args[:1] == ["--signed-exes"]:
    signed, args = args[1], args[2:]
    for artifact in zips:
        path = os.path.join(signed, exe(artifact))
        if not os.path.isfile(path) or \
                open(path).read() != "signed exe " + artifact.arch:
            sys.exit("tools/release/packages: %s: not the signed exe" % path)
folder = args[-1]
os.makedirs(folder, exist_ok=True)
files = []
for artifact in listed:
    path = os.path.join(folder, artifact.file)
    if artifact.form == "zip":
        with zipfile.ZipFile(path, "w") as archive:
            archive.writestr(artifact.program, ("signed exe " if signed
                                                else "exe ") + artifact.arch)
    else:
        write(path, "package")
    write(os.path.join(folder, artifact.file + ".cdx.json"), "{}")
    files += [artifact.file, artifact.file + ".cdx.json"]
    if signed and artifact.signature and artifact.signature not in files:
        write(os.path.join(folder, artifact.signature),
              "signature " + artifact.arch)
        files.append(artifact.signature)
if os.environ.get("QUORVANTA_RELEASE_URL"):
    for name in ("winget/quorvanta.yaml", "scoop/quorvanta.json"):
        write(os.path.join(folder, "manifests", name), "manifest")
write(os.path.join(folder, "SHA256SUMS"),
      "".join("%s  %s\n" % ("0" * 64, f) for f in sorted(files)))
""",
    # What tools/ci/sign-with-token calls: the whole environment and the
    # password file's content recorded; each exe "signed".
    "tools/release/run_step.py": r"""
password = os.environ.get("QUORVANTA_SIGN_PASSWORD_FILE")
record(environment=dict(os.environ),
       password=open(password).read() if password else None)
command, unsigned, signed = sys.argv[1:]
assert command == "sign-exes", command
os.makedirs(signed, exist_ok=True)
for name in sorted(os.listdir(unsigned)):
    with open(os.path.join(unsigned, name)) as exe, \
            open(os.path.join(signed, name), "w") as out:
        out.write("signed " + exe.read())
""",
}


class NotRunHere(Exception):
    """A step that only a Windows runner can run."""


class WorkflowRun:
    """One run of a workflow's jobs here, each in a scratch folder of its
    own, with the stand-ins; stand_ins maps further paths to bodies (or
    None, for none). self.jobs: {job: {"result", "outputs", "steps"}}, each
    step as (name, status or None where skipped, what it said)."""

    def __init__(self, workflow, variables=None, secrets=None, env=None,
                 stand_ins=None, ref_name=None, overrides=None):
        self.workflow = workflow
        self.overrides = overrides or {}
        self.variables = variables or {}
        self.secrets = secrets or {}
        self.env = env or {}
        self.stand_ins = dict(STAND_INS, **(stand_ins or {}))
        self.ref_name = ref_name or "v" + project_version()
        self.top = Path(tempfile.mkdtemp(prefix="workflow-"))
        self.log = self.top / "log"
        self.log.touch()
        self.artifacts = {}
        self.attested = []
        self.jobs = {}

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        shutil.rmtree(self.top, ignore_errors=True)

    def records(self, tool=None, job=None):
        found = [json.loads(line) for line in
                 self.log.read_text().splitlines()]
        return [r for r in found if tool in (None, r["tool"]) and
                job in (None, r["job"])]

    def run(self, only=None):
        done = set()
        names = [n for n in self.workflow["jobs"] if not only or n in only]
        while len(done) < len(names):
            for name in names:
                needs = self.needs(name)
                if name not in done and all(n in done or n not in names
                                            for n in needs):
                    self.run_job(name)
                    done.add(name)
        return self

    def needs(self, name):
        wants = self.workflow["jobs"][name].get("needs", [])
        return [wants] if isinstance(wants, str) else list(wants)

    def context(self):
        return {"github": {"workspace": "WORKSPACE",
                           "repository": "owner/quorvanta",
                           "ref_name": self.ref_name,
                           "ref": "refs/tags/" + self.ref_name,
                           "event_name": "push", "token": "github-token",
                           "workflow": self.workflow.get("name", "")},
                "vars": self.variables, "secrets": self.secrets,
                "matrix": {}, "steps": {}, "env": {}, "runner": {},
                "needs": {n: {"result": j["result"], "outputs": j["outputs"]}
                          for n, j in self.jobs.items()}}

    def run_job(self, name):
        job = self.workflow["jobs"][name]
        context = self.context()
        needs_failed = any(self.jobs.get(n, {}).get("result") != "success"
                           for n in self.needs(name))
        record = {"result": "skipped", "outputs": {}, "steps": []}
        self.jobs[name] = record
        if not condition(job.get("if"), context, needs_failed):
            return
        matrix = job.get("strategy", {}).get("matrix")
        legs = matrix_legs({"strategy": {"matrix": evaluate(
            matrix, context)}}) if matrix else [{}]
        failed = not legs
        for number, leg in enumerate(legs):
            context = dict(self.context(), matrix=leg)
            failed |= self.run_leg(name, job, self.top / f"{name}-{number}",
                                   context, record)
        record["result"] = "failure" if failed else "success"
        record["outputs"] = {k: text_of(v) for k, v in evaluate(
            job.get("outputs", {}), context).items()}

    def run_leg(self, name, job, work, context, record):
        """Runs one leg of the job in the folder work; whether it failed."""
        (work / "bin").mkdir(parents=True)
        for path, body in self.stand_ins.items():
            if path.startswith("bin/") and body is not None:
                self.write_stand_in(work / path, path, body)
        failed = False
        for step in steps_of(job):
            context["env"] = self.env_of(job, step, context)
            if not condition(step.get("if"), context, failed):
                record["steps"].append((step_name(step), None, ""))
                continue
            status, said, outputs = self.run_step(name, job, step, work,
                                                  context)
            record["steps"].append((step_name(step), status, said))
            if "id" in step:
                context["steps"][step["id"]] = {
                    "outputs": outputs,
                    "outcome": "success" if status == 0 else "failure"}
            if status != 0 and not true(evaluate(
                    step.get("continue-on-error", False), context)):
                failed = True
        return failed

    def env_of(self, job, step, context):
        env = {}
        for scope in (self.workflow.get("env"), job.get("env"),
                      step.get("env")):
            for key, value in (scope or {}).items():
                env[key] = text_of(evaluate(value, dict(context, env=env)))
        return env

    def write_stand_in(self, path, name, body):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(RECORD % name.removeprefix("bin/") + body)
        path.chmod(0o755)

    def run_step(self, job_name, job, step, work, context):
        """(status, what it said, its outputs)."""
        given = evaluate(step.get("with", {}), context)
        if uses(step, "actions/checkout"):
            self.checkout(work / given.get("path", ""))
            return 0, "", {}
        if uses(step, "actions/download-artifact"):
            if given["name"] not in self.artifacts:
                return 1, f"no artifact {given['name']}", {}
            into = work / given.get("path", ".")
            for path, content in self.artifacts[given["name"]].items():
                (into / path).parent.mkdir(parents=True, exist_ok=True)
                (into / path).write_bytes(content)
            return 0, "", {}
        if uses(step, "actions/upload-artifact"):
            top = work / given["path"]
            files = [top] if top.is_file() else sorted(
                p for p in top.rglob("*") if p.is_file())
            if not files and given.get("if-no-files-found") == "error":
                return 1, f"no files in {given['path']}", {}
            self.artifacts[given["name"]] = {
                p.name if p == top else str(p.relative_to(top)):
                p.read_bytes() for p in files}
            return 0, "", {}
        if uses(step, "actions/attest"):
            paths = [given[k] for k in ("subject-path", "sbom-path",
                                        "subject-checksums") if k in given]
            missing = [p for p in paths if not (work / p).is_file()]
            if missing:
                return 1, f"no file {missing}", {}
            self.attested.append(given)
            return 0, "", {}
        if "run" not in step:
            raise ValueError(f"{job_name}: no stand-in for {step}")
        shell = step.get("shell") or job.get("defaults", {}).get(
            "run", {}).get("shell")
        if shell in ("pwsh", "powershell", "cmd"):
            raise NotRunHere(step_name(step))
        if "${{" in step["run"]:
            raise ValueError("an expression in a shell step: " + step["run"])
        github = work / "_github"
        github.mkdir(exist_ok=True)
        script = github / "step.sh"
        script.write_text(step["run"])
        output = github / "output"
        output.write_text("")
        command = {None: ["bash", "-e"], "sh": ["sh", "-e"],
                   "bash": ["bash", "--noprofile", "--norc", "-eo",
                            "pipefail"]}[shell]
        env = {"PATH": f"{work / 'bin'}:{os.environ['PATH']}",
               "LANG": "C.UTF-8", "HOME": str(work / "_home"),
               "TMPDIR": str(self.top),
               "RUNNER_TEMP": str(github), "GITHUB_WORKSPACE": str(work),
               "GITHUB_OUTPUT": str(output),
               "GITHUB_STEP_SUMMARY": str(github / "summary"),
               "GITHUB_ENV": str(github / "env"),
               "GITHUB_REF_NAME": self.ref_name,
               "GITHUB_REPOSITORY": "owner/quorvanta",
               "STAND_IN_LOG": str(self.log), "STAND_IN_JOB": job_name,
               "STAND_IN_VERSION": project_version(),
               "STAND_IN_EPOCH": "1700000000",
               "STAND_IN_PRESETS": json.dumps(windows_targets()),
               "STAND_IN_TARGETS": json.dumps(sorted(
                   {t for _, t in windows_targets().values()})),
               **self.env, **context["env"]}
        done = subprocess.run([*command, str(script)], cwd=work, env=env,
                              stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        return done.returncode, done.stdout, outputs_of(output.read_text())

    def checkout(self, folder):
        """The repository's scripts, as a checkout has them, and the
        stand-ins in place of some."""
        folder.mkdir(parents=True, exist_ok=True)
        for name in ("tools", "bench"):
            shutil.rmtree(folder / name, ignore_errors=True)
            shutil.copytree(SOURCE / name, folder / name,
                            ignore=shutil.ignore_patterns("__pycache__"))
        for name in ("CMakeLists.txt", "CMakePresets.json"):
            shutil.copy2(SOURCE / name, folder / name)
        for path, body in self.stand_ins.items():
            if not path.startswith("bin/") and body is not None:
                self.write_stand_in(folder / path, path, body)
        for path, text in self.overrides.items():
            (folder / path).write_text(text)

    def failures(self, job=None):
        """(job, step, what it said) of each step that failed."""
        return [(name, step, said[-2000:])
                for name, record in self.jobs.items() if job in (None, name)
                for step, status, said in record["steps"]
                if status not in (None, 0)]

    def published(self):
        """The files the draft release was made with, by name."""
        made = self.records("gh")
        return sorted(Path(a).name for r in made for a in r["args"]
                      if a.startswith("release/"))


def outputs_of(text):
    outputs, lines = {}, iter(text.splitlines())
    for line in lines:
        many = re.fullmatch(r"([\w-]+)<<(\S+)", line)
        if many:
            value = []
            for more in lines:
                if more == many.group(2):
                    break
                value.append(more)
            outputs[many.group(1)] = "\n".join(value)
        elif "=" in line:
            key, _, value = line.partition("=")
            outputs[key] = value
    return outputs


def step_name(step):
    return step.get("name") or step.get("uses") or step.get("run", "")


# --- Every step one call ---------------------------------------------------

SHELL_SYNTAX = re.compile(r"[;&|<>`]|\$\(|(?<![\w/-])(exit|set|true|trap)(?![\w/-])")


def checkout_paths(job):
    return [windows_path(s.get("with", {}).get("path", ""))
            for s in steps_of(job) if uses(s, "actions/checkout")]


def one_call_problems(workflow, overrides=None):
    """What is wrong with each step that runs something: it must be one
    line, one call of a script of the repository (under the path of the
    job's checkout) or, in PowerShell, of a downloaded test program; so
    that its status is the step's."""
    problems = []
    for name, job in workflow["jobs"].items():
        roots = checkout_paths(job)
        for step in steps_of(job):
            if "run" not in step:
                continue
            where = f"{name}: {step_name(step)}"
            text = str(step["run"]).strip()
            if "\n" in text:
                problems.append(f"{where}: {len(text.splitlines())} lines, "
                                f"not one call")
                continue
            shell = step.get("shell") or job.get("defaults", {}).get(
                "run", {}).get("shell")
            if shell == "pwsh" and text.startswith("&"):
                program, arguments = invocation(text, "")
                if not program or not program.endswith(
                        "windows_e2e_test.exe") or \
                        any(SHELL_SYNTAX.search(a) for a in arguments):
                    problems.append(f"{where}: {text} is not one call of "
                                    f"the test program")
                continue
            if SHELL_SYNTAX.search(text):
                problems.append(f"{where}: {text} is more than one call")
                continue
            words = shlex.split(text)
            if words[0] == "sudo":
                words = [w for w in words[1:] if not w.startswith("-")] \
                    or [""]
            script = words[0]
            for root in roots:
                if root and script.startswith(root + "/"):
                    script = script[len(root) + 1:]
            path = SOURCE / script
            if not roots:
                problems.append(f"{where}: no checkout, so no {script}")
            elif not path.is_file() or ".." in Path(script).parts:
                problems.append(f"{where}: {words[0]} is no script of the "
                                f"repository")
            elif shell == "pwsh":
                if path.suffix != ".ps1":
                    problems.append(f"{where}: {script} is no .ps1")
            elif not os.access(path, os.X_OK):
                problems.append(f"{where}: {script} is not executable")
    return problems


# --- windows.yml: the Windows legs -----------------------------------------

def invocation(run, program):
    """(path, arguments) of the line of run that starts program with &."""
    for line in run.splitlines():
        line = line.strip()
        if program in line and line.startswith("&"):
            words = shlex.split(line[1:].strip(), posix=True)
            return words[0], words[1:]
    return None, None


def option(run, name):
    words = shlex.split(run.replace("\\", "/"), posix=True)
    return words[words.index(name) + 1] if name in words else None


BUILT = {}


def build_artifacts(workflow, overrides=None):
    """The artifacts the build job of windows.yml uploads, run here:
    {name: {path: content}}; run once for each build job and scripts."""
    key = json.dumps([workflow["jobs"]["build"], workflow.get("env"),
                      overrides], sort_keys=True)
    if key not in BUILT:
        BUILT[key] = run_build_job(workflow, overrides)
    return copy.deepcopy(BUILT[key])


def run_build_job(workflow, overrides):
    with WorkflowRun(workflow, overrides=overrides) as run:
        run.run(only=["build"])
        if run.jobs["build"]["result"] != "success":
            raise AssertionError(f"the build job failed with the "
                                 f"stand-ins: {run.failures()}")
        return {name: {path: content.decode()
                       for path, content in files.items()}
                for name, files in run.artifacts.items()}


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
        if kinds != ["exe", "floor", "test program"]:
            problems.append(f"artifact {name} holds {kinds}, not one exe, "
                            f"one test program and one floor")
    return problems


def windows_legs(workflow):
    """The legs of the jobs that test on Windows: [(job name, job, matrix)]."""
    legs = []
    for name, job in workflow["jobs"].items():
        for matrix in matrix_legs(job):
            try:
                runner = resolve(job.get("runs-on", ""), matrix)
            except ValueError:
                runner = ""
            if str(runner).startswith("windows") and any(
                    uses(s, "actions/download-artifact") or
                    "windows_e2e_test" in str(s.get("run", ""))
                    for s in steps_of(job)):
                legs.append((name, job, matrix))
    return legs


def leg_table_problems(workflow):
    found = sorted((m.get("runner"), m.get("target"))
                   for _, _, m in windows_legs(workflow))
    if found != sorted(WINDOWS_LEGS):
        return [f"the Windows legs are {found}, not {sorted(WINDOWS_LEGS)}"]
    return []


def leg_problems(workflow, artifacts):
    """What is wrong with each Windows leg; and the targets whose exe and
    test program a leg runs."""
    problems, reached = [], set()
    for job_name, job, matrix in windows_legs(workflow):
        where = f"{job_name} {matrix}"
        try:
            steps = [resolve(step, matrix) for step in steps_of(job)]
            env = resolve(dict(workflow.get("env") or {},
                               **(job.get("env") or {})), matrix)
        except ValueError as error:
            problems.append(f"{where}: {error}")
            continue
        problems += one_leg(where, matrix.get("target"), workflow, job,
                            steps, env, artifacts, reached)
    built = {artifact_target(files) for files in artifacts.values()} | {
        target for _, target in windows_targets().values()}
    for target in sorted(built - reached - {None}):
        problems.append(f"the {target} exe reaches no Windows leg")
    return problems, reached


def variable(value, env):
    """$env:NAME resolved from env, else value."""
    named = re.fullmatch(r"\$env:(\w+)", value or "")
    return env.get(named.group(1), "") if named else value


def one_leg(where, target, workflow, job, steps, env, artifacts, reached):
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

    runs = [str(step.get("run", "")) for step in steps]
    tests = [i for i, run in enumerate(runs) if "windows_e2e_test" in run]
    if len(tests) != 1:
        return problems + [f"{where}: {len(tests)} steps run the test "
                           f"program, not one"]
    test = steps[tests[0]]
    step_env = dict(env, **(test.get("env") or {}))
    program, arguments = invocation(test["run"], "windows_e2e_test")
    ran = files.get(windows_path(program or ""))
    if ran != f"test program {target}":
        problems.append(f"{where}: runs {program}, which is "
                        f"{ran or 'no file it downloaded'}")
    if len(arguments or []) != 1:
        problems.append(f"{where}: gives the test program {arguments}, not "
                        f"the exe alone: no argument may select cases")
    else:
        exe = files.get(windows_path(variable(arguments[0], step_env)))
        if exe != f"exe {target}":
            problems.append(f"{where}: tests {arguments[0]}, which is "
                            f"{exe or 'no file it downloaded'}, not the "
                            f"{target} zip's exe")
        elif ran == f"test program {target}":
            reached.add(target)
    if str(test["run"]).strip().count("\n") or \
            not str(test["run"]).strip().startswith("&") or \
            test.get("shell") != "pwsh":
        problems.append(f"{where}: the test step is not one call of the "
                        f"test program in pwsh, whose status is the step's")

    timing = [(run, step) for run, step in zip(runs, steps)
              if "windows-timing.ps1" in run]
    for run, step in timing:
        timing_env = dict(env, **(step.get("env") or {}))
        floor = files.get(windows_path(option(run, "-Floor") or ""))
        exe = files.get(windows_path(variable(option(run, "-Exe"),
                                              timing_env)))
        if floor != f"floor {target}" or exe != f"exe {target}":
            problems.append(f"{where}: times {exe} against {floor}")

    # No case may be left out: no variable that filters or lets a case
    # skip, and a failure fails the leg.
    for scope, names in (("workflow", workflow.get("env")),
                         ("job", job.get("env")), ("step", test.get("env"))):
        for name in names or {}:
            if name.startswith("GTEST_") or name == "QVT_ALLOW_SKIPS":
                problems.append(f"{where}: sets {name} for the {scope}")
    for run in runs:
        for name in re.findall(r"\b(GTEST_\w+|QVT_ALLOW_SKIPS)\b", run):
            problems.append(f"{where}: a step sets {name}")
    if truthy(test.get("continue-on-error")) or \
            truthy(job.get("continue-on-error")) or "if" in test:
        problems.append(f"{where}: the tests may be left out, or fail "
                        f"without failing the leg")

    # The zone: set before the tests, by the script that checks it.
    zoning = [i for i, run in enumerate(runs[:tests[0]])
              if "set-time-zone.ps1" in run]
    zones = [option(runs[i], "-Zone") for i in zoning]
    if not zones or zones[-1] not in ZONES_OFF_THE_HOUR:
        problems.append(f"{where}: the tests run in the zone "
                        f"{zones[-1] if zones else 'of the runner'}, not one "
                        f"of no whole hour")
    for i in zoning:
        if truthy(steps[i].get("continue-on-error")) or "if" in steps[i]:
            problems.append(f"{where}: the zone step may fail, or be left "
                            f"out, and the tests still run")
    return problems


def windows_problems(workflow, overrides=None):
    problems = one_call_problems(workflow) + leg_table_problems(workflow)
    artifacts = build_artifacts(workflow, overrides)
    legs, _ = leg_problems(workflow, artifacts)
    return problems + artifact_problems(artifacts) + legs


# What tools/ci/set-time-zone.ps1 must do, as PowerShell does not run here:
# set the zone, stop with tzutil's status where that fails, read the zone
# back and stop unless it is the one asked for. Each rule is a statement
# and the statement that must come right after it.
ZONE_RULES = [
    ("the zone is set", r"tzutil\s+/s\s+\$Zone"),
    ("tzutil /s's status is checked",
     r"if\s*\(\s*\$LASTEXITCODE\s+-ne\s+0\s*\)\s*\{[^}]*\bexit\s+"
     r"\$LASTEXITCODE\b[^}]*\}"),
    ("the zone is read back", r"\$(\w+)\s*=\s*tzutil\s+/g"),
    ("tzutil /g's status is checked",
     r"if\s*\(\s*\$LASTEXITCODE\s+-ne\s+0\s*\)\s*\{[^}]*\bexit\s+"
     r"\$LASTEXITCODE\b[^}]*\}"),
    ("a zone other than the one asked for stops the step",
     r"if\s*\(\s*\$\1\s+-ne\s+\$Zone\s*\)\s*\{[^}]*\b(exit\s+[1-9]|throw)"
     r"\b[^}]*\}"),
]


def zone_script_problems(text):
    """Which of ZONE_RULES the script breaks: each statement must follow
    the one before, with only comments or output between."""
    body = "\n".join(line for line in text.splitlines()
                     if not line.strip().startswith("#"))
    body = re.sub(r"<#.*?#>", "", body, flags=re.S)
    at, found = 0, None
    for what, rule in ZONE_RULES:
        if found is not None:
            rule = rule.replace(r"\1", re.escape(found))
        pattern = re.compile(r"\s*(?:Write-Output\b[^\n]*\n\s*)*" + rule)
        match = pattern.match(body, at) if at else re.search(
            r"(?m)^\s*" + rule, body)
        if not match:
            return [f"tools/ci/set-time-zone.ps1: {what} not where it must "
                    f"be"]
        if match.groups() and found is None:
            found = match.group(1)
        at = match.end()
    return []


# --- release.yml: what it means -----------------------------------------------

BUILDS_THE_RELEASE = ("tools/ci/build-release", "tools/release/packages")


def runs_in(job, *commands):
    return any(c in str(step.get("run", "")) for step in steps_of(job)
               for c in commands)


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


def trigger_problems(workflow, overrides=None):
    on = workflow["on"]
    if set(on) != {"push"} or set(on["push"] or {}) != {"tags"} or \
            not all(str(t).startswith("v") for t in on["push"]["tags"]):
        return [f"runs on {on}, not on pushed tags v* alone"]
    return []


def publish_problems(workflow, overrides=None):
    jobs = workflow["jobs"]
    problems = []
    publishers = [n for n, j in jobs.items()
                  if runs_in(j, "tools/ci/publish-draft")]
    verifiers = [n for n, j in jobs.items()
                 if runs_in(j, "tools/release/verify-release")]
    if not publishers or not verifiers:
        return ["no job publishes, or none runs tools/release/verify-release"]
    attesters = {n for n, j in jobs.items()
                 if any(uses(s, "actions/attest") for s in steps_of(j))}
    for publisher in publishers:
        before = needed(workflow, publisher)
        if not before & set(verifiers):
            problems.append(f"{publisher} publishes without waiting for "
                            f"{verifiers}")
        if attesters - before:
            problems.append(f"{publisher} publishes without waiting for "
                            f"the attestations of {sorted(attesters - before)}")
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
        paths = checkout_paths(job)
        if not paths or "" in paths:
            problems.append(f"{verifier} checks out in the workspace's own "
                            f"folder, not at another path")
        if runs_in(job, *BUILDS_THE_RELEASE[:1]) or any(
                re.search(r"tools/release/packages\b(?!-)",
                          str(s.get("run", "")))
                for s in steps_of(job)):
            problems.append(f"{verifier} builds the release it verifies")
    return problems


def attest_problems(workflow, overrides=None):
    problems = []
    # The artifact that is published.
    published = {s["with"]["name"] for j in workflow["jobs"].values()
                 if runs_in(j, "tools/ci/publish-draft") for s in steps_of(j)
                 if uses(s, "actions/download-artifact")}
    for name, job in workflow["jobs"].items():
        steps = steps_of(job)
        # The release is there once built, or downloaded as built.
        there = [i for i, s in enumerate(steps)
                 if "tools/ci/build-release" in str(s.get("run", "")) or
                 uses(s, "actions/download-artifact") and
                 s.get("with", {}).get("name") in published]
        for i, step in enumerate(steps):
            if uses(step, "actions/attest") and (not there or i < there[-1]):
                problems.append(f"{name}: attests before the release is "
                                f"built")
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
    return problems + sbom_attest_problems(workflow, overrides)


def sbom_attest_problems(workflow, overrides=None):
    """Run here, the release attests the SBOM of each package it built
    (each with its own .cdx.json) and nothing else."""
    with WorkflowRun(workflow, secrets=SECRETS, overrides=overrides) as run:
        run.run(only=["build", "sign", "assemble"] + [
            n for n, j in workflow["jobs"].items()
            if any(uses(s, "actions/attest") for s in steps_of(j))])
        if run.jobs["assemble"]["result"] != "success":
            return [f"the job assemble failed: {run.failures('assemble')}"]
        release = run.artifacts.get("release", {})
        packages = sorted(p[:-len(".cdx.json")] for p in release
                          if p.endswith(".cdx.json"))
        attested = sorted((a.get("subject-path"), a.get("sbom-path"))
                          for a in run.attested if "sbom-path" in a)
        wanted = sorted((f"dist/{p}", f"dist/{p}.cdx.json")
                        for p in packages)
        if not packages or attested != wanted:
            return [f"the SBOMs attested are {attested}, not {wanted}"]
    return []


def permission_problems(workflow, overrides=None):
    problems = []
    if workflow.get("permissions") != {"contents": "read"}:
        problems.append(f"the workflow grants {workflow.get('permissions')}, "
                        f"not contents: read")
    for name, job in workflow["jobs"].items():
        granted = job.get("permissions", workflow.get("permissions"))
        attests = any(uses(s, "actions/attest") for s in steps_of(job))
        publishes = runs_in(job, "tools/ci/publish-draft")
        wanted = {"contents": "read"}
        if attests:
            wanted = {"contents": "read", "id-token": "write",
                      "attestations": "write"}
        if publishes:
            wanted = {"contents": "write"}
        if granted != wanted:
            problems.append(f"{name} is granted {granted}, not {wanted}")
    return problems


# --- release.yml: what it does, run here ----------------------------------

def release_run(workflow, route, overrides=None, **options):
    variables = {} if route is None else {"SIGNING_ROUTE": route}
    return WorkflowRun(workflow, variables=variables, secrets=SECRETS,
                       overrides=overrides, **options)


def zip_exes(files):
    """{zip name: the content of its quorvanta.exe} of an artifact's
    files."""
    exes = {}
    for name, content in files.items():
        if name.endswith((".zip", ".nupkg")):
            with tempfile.TemporaryFile() as data:
                data.write(content)
                data.seek(0)
                with zipfile.ZipFile(data) as archive:
                    [inner] = [n for n in archive.namelist()
                               if n.endswith("quorvanta.exe")]
                    exes[name] = archive.read(inner).decode()
    return exes


# (route, whether the release is signed, or None where nothing may be
# published)
ROUTES = [
    (None, False),
    ("none", False),
    ("pkcs11", True),
    ("service", None),
    ("hsm", None),
]


def route_problems(workflow, overrides=None):
    """What goes otherwise than meant for each signing route, the whole
    workflow run here."""
    problems = []
    for route, signed in ROUTES:
        with release_run(workflow, route, overrides) as run:
            run.run()
            problems += [f"route {route}: {p}"
                         for p in one_route(run, route, signed)]
        if problems:
            break
    return problems


def one_route(run, route, signed):
    # No argument of any program run holds the PIN.
    problems = [f"the PIN is on the command line of {record['tool']}"
                for record in run.records()
                if any(PIN in argument for argument in record["args"])]
    published = run.published()
    if signed is None:
        if run.jobs["sign"]["result"] != "failure" or published:
            problems.append(f"the sign job ends in "
                            f"{run.jobs['sign']['result']} and "
                            f"{published or 'nothing'} is published")
        return problems
    if run.jobs["publish"]["result"] != "success":
        return problems + [f"nothing published: "
                f"{ {n: j['result'] for n, j in run.jobs.items()} } "
                f"{run.failures()}"]
    release = run.artifacts["release"]
    if published != sorted(Path(p).name for p in release):
        problems.append(f"published {published}, not every file of the "
                        f"verified release {sorted(release)}")
    exes = zip_exes(release)
    wanted = "signed exe" if signed else "exe"
    for name, exe in exes.items():
        if exe.rsplit(" ", 1)[0] != wanted:
            problems.append(f"{name} holds the {exe.rsplit(' ', 1)[0]}, "
                            f"not the {wanted}")
    built = run.records("tools/release/packages", "assemble")
    wanted_args = (["--signed-exes", "signed"] if signed else []) + ["dist"]
    if [r["args"] for r in built] != [wanted_args]:
        problems.append(f"the release is built by tools/release/packages "
                        f"{[r['args'] for r in built]}, not {wanted_args}")
    signers = run.records("tools/release/run_step.py")
    if signed:
        problems += signer_problems(signers)
    elif signers:
        problems.append("an unsigned route signs")
    return problems


def signer_problems(signers):
    if [s["args"] for s in signers] != [["sign-exes", "unsigned", "signed"]]:
        return [f"the exes are signed by {[s['args'] for s in signers]}"]
    [signer] = signers
    environment = signer["environment"]
    problems = []
    if signer["password"] != PIN:
        problems.append(f"the signer's password file holds "
                        f"{signer['password']!r}, not the PIN")
    if any(PIN in value for value in environment.values()):
        problems.append("the PIN is in the signer's environment")
    for name, secret in (("QUORVANTA_SIGN_PKCS11_MODULE",
                          "SIGNING_PKCS11_MODULE"),
                         ("QUORVANTA_SIGN_KEY", "SIGNING_PKCS11_KEY")):
        if environment.get(name) != SECRETS[secret]:
            problems.append(f"{name} is {environment.get(name)!r}, not the "
                            f"secret {secret}")
    return problems


def verify_gate_problems(workflow, overrides=None):
    """A rebuild that differs publishes nothing; one that is the same
    publishes."""
    problems = []
    for status, publishes in ((1, False), (0, True)):
        with release_run(workflow, None, overrides,
                         env={"STAND_IN_VERIFY_STATUS": str(status)}) as run:
            run.run()
            if bool(run.published()) != publishes or \
                    not run.records("tools/release/verify-release"):
                problems.append(
                    f"tools/release/verify-release ends with {status}: the "
                    f"rebuild ends in {run.jobs['rebuild']['result']}, and "
                    f"{run.published() or 'nothing'} is published")
    return problems


def tag_problems(workflow, overrides=None):
    with release_run(workflow, None, overrides, ref_name="v0.0.1") as run:
        run.run()
        if run.jobs["build"]["result"] != "failure" or run.published():
            return [f"the tag v0.0.1 of version {project_version()}: the "
                    f"build ends in {run.jobs['build']['result']}"]
    return []


def test_all_problems(workflow, overrides=None):
    """A failing tools/test-all fails its job; a passing one passes it."""
    problems = []
    for status, result in ((1, "failure"), (0, "success")):
        with WorkflowRun(workflow, overrides=overrides,
                         env={"STAND_IN_TEST_STATUS": str(status)}) as run:
            run.run(only=["test-all"])
            if run.jobs["test-all"]["result"] != result or \
                    not run.records("tools/test-all"):
                problems.append(f"tools/test-all ends with {status}, its "
                                f"job in {run.jobs['test-all']['result']}")
    return problems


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


def secret_problems(workflow, overrides=None):
    problems = []
    for name, job in workflow["jobs"].items():
        for step in steps_of(job):
            if re.search(r"\$\{\{[^}]*\b(secrets\.|github\.token)",
                         step.get("run", "")):
                problems.append(f"{name}: a secret is written into the "
                                f"script of {step_name(step)}")
    return problems


# --- Seeding faults --------------------------------------------------------

def seeded(name, old, new):
    """The workflow name with old replaced by new, parsed."""
    text = read(name)
    if text.count(old) != 1:
        raise CouldNotSeed(f"{name}: {old!r} is in it {text.count(old)} "
                           f"times, not once")
    return load(text.replace(old, new))


def seeded_in(name, change):
    """The workflow name, parsed, after change(workflow)."""
    workflow = copy.deepcopy(load(read(name)))
    try:
        change(workflow)
    except (KeyError, IndexError, StopIteration) as error:
        raise CouldNotSeed(f"{name}: nothing to change: {error!r}")
    return workflow


def seeded_script(path, old, new):
    """{path: the repository's file path with old replaced by new}, to
    override it in each checkout."""
    text = (SOURCE / path).read_text()
    if text.count(old) != 1:
        raise CouldNotSeed(f"{path}: {old!r} is in it {text.count(old)} "
                           f"times, not once")
    return {path: text.replace(old, new)}


def test_step(workflow):
    return next(s for s in steps_of(workflow["jobs"]["windows"])
                if "windows_e2e_test" in str(s.get("run", "")))


def step_running(workflow, job, command):
    return next(s for s in steps_of(workflow["jobs"][job])
                if command in str(s.get("run", "")))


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
    build = step_running(workflow, "assemble", "tools/ci/build-release")
    steps.remove(build)
    steps.append(build)


def without_leg(runner, target):
    def change(workflow):
        matrix = workflow["jobs"]["windows"]["strategy"]["matrix"]
        legs = [leg for leg in matrix["include"]
                if (leg["runner"], leg["target"]) != (runner, target)]
        if len(legs) == len(matrix["include"]):
            raise KeyError((runner, target))
        matrix["include"] = legs
    return change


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


def with_run(job, command, change):
    """Changes the run of the step of job that runs command."""
    def seed(workflow):
        step = step_running(workflow, job, command)
        step["run"] = change(step["run"])
    return seed


def rebuild_checks_out_in_the_workspace(workflow):
    for step in steps_of(workflow["jobs"]["rebuild"]):
        if uses(step, "actions/checkout"):
            del step["with"]
        elif "run" in step:
            step["run"] = step["run"].replace("elsewhere/quorvanta/", "")


def rebuild_builds_first(workflow):
    steps = steps_of(workflow["jobs"]["rebuild"])
    verify = step_running(workflow, "rebuild", "tools/release/verify-release")
    steps.insert(steps.index(verify), {
        "name": "build", "run":
        "elsewhere/quorvanta/tools/ci/build-release release",
        "env": {"SIGNED": "false"}})


ZONE_SCRIPT = "tools/ci/set-time-zone.ps1"


def zone_problems(workflow, overrides=None):
    text = (overrides or {}).get(ZONE_SCRIPT) or \
        (SOURCE / ZONE_SCRIPT).read_text()
    return zone_script_problems(text)


# --- The tests -------------------------------------------------------------

# What the expressions below are evaluated in.
EXPRESSION_CONTEXT = {
    "github": {"ref_name": "v1.2.0", "event_name": "push"},
    "matrix": {"target": "i686", "runner": "windows-11-arm"},
    "steps": {"sign": {"outputs": {"signed": "true", "count": "3"},
                       "outcome": "failure"}},
    "needs": {"build": {"result": "success"}},
    "vars": {"EMPTY": ""},
}


class ExpressionTest(unittest.TestCase):
    """The evaluator of ${{ }} and if:, on cases of its own, as GitHub
    evaluates them: strings compared without regard to case, operands of
    other types as numbers (null, false and '' as 0, true as 1, a string
    that is no number as NaN, equal to nothing), && and || giving one of
    their operands, and success() added to an if: that calls no status
    function."""

    def test_each_expression_gives_its_value(self):
        cases = [
            ("1 == 1", True), ("1 != 1", False), ("1 != 2", True),
            ("'a' != 'b'", True), ("'a' == 'b'", False),
            ("'Push' == 'push'", True), ("'Push' != 'push'", False),
            ("matrix.target == 'i686'", True),
            ("matrix.target != 'i686'", False),
            ("matrix.target != 'arm64'", True),
            ("matrix.target == 'arm64' || matrix.target == 'i686'", True),
            ("matrix.runner != 'windows-2025' && matrix.target == 'i686'",
             True),
            ("github['ref_name'] == 'v1.2.0'", True),
            ("steps.sign.outputs.signed == 'true'", True),
            ("steps.sign.outputs.signed == true", False),
            ("steps.sign.outputs.count == 3", True),
            ("steps.sign.outputs.count != 3", False),
            ("steps.sign.outcome != 'success'", True),
            ("needs.build.result != 'success'", False),
            ("vars.MISSING", None), ("!vars.MISSING", True),
            ("vars.MISSING == ''", True), ("vars.EMPTY == 0", True),
            ("null == false", True), ("'abc' == 0", False),
            ("'abc' != 0", True),
            ("vars.EMPTY || 'default'", "default"),
            ("'x' && 'y'", "y"), ("'' && 'y'", ""),
            ("!(1 == 2)", True), ("!1 == 2", False),
            ("1 < 2", True), ("2 <= 2", True), ("'b' > 'a'", True),
            ("contains('Hello world', 'WORLD')", True),
            ("contains(fromJSON('[\"i686\", \"x86_64\"]'), matrix.target)",
             True),
            ("startsWith(github.ref_name, 'V1.')", True),
            ("'it''s'", "it's"),
        ]
        for text, value in cases:
            with self.subTest(text):
                self.assertEqual(value, Expression(
                    text, EXPRESSION_CONTEXT).value())

    def test_an_if_runs_its_step_as_github_decides(self):
        # (if:, whether a step before failed, whether the step runs).
        cases = [
            (None, False, True), (None, True, False),
            (True, True, False), (False, False, False),
            ("matrix.target == 'i686'", False, True),
            ("matrix.target == 'i686'", True, False),
            ("${{ matrix.target == 'i686' }}", True, False),
            ("matrix.target != 'i686'", False, False),
            ("matrix.target != 'arm64'", False, True),
            ("matrix.target != 'arm64'", True, False),
            ("always()", True, True), ("failure()", True, True),
            ("failure()", False, False), ("success()", True, False),
            ("!cancelled()", True, True), ("cancelled()", True, False),
            ("${{ always() && matrix.target == 'arm64' }}", True, False),
            ("failure() || matrix.target == 'i686'", False, True),
        ]
        for text, failed, runs in cases:
            with self.subTest(text=text, failed=failed):
                self.assertEqual(runs, condition(text, EXPRESSION_CONTEXT,
                                                 failed))

    def test_steps_and_jobs_after_a_failure_run_as_their_if_says(self):
        workflow = {"jobs": {
            "build": {"steps": [
                {"name": "a push", "if": "github.event_name == 'push'",
                 "run": "true"},
                {"name": "no push", "if": "github.event_name != 'push'",
                 "run": "true"},
                {"name": "breaks", "run": "exit 3"},
                {"name": "plain", "run": "true"},
                {"name": "on a push", "if": "github.event_name == 'push'",
                 "run": "true"},
                {"name": "on failure", "if": "failure()", "run": "true"},
                {"name": "always", "if": "always()", "run": "true"},
            ]},
            "after": {"needs": "build", "steps": [{"run": "true"}]},
            "report": {"needs": "build", "if": "failure()",
                       "steps": [{"run": "true"}]},
            "cleanup": {"needs": ["build"], "if": "always()",
                        "steps": [{"run": "true"}]},
        }}
        with WorkflowRun(workflow) as run:
            run.run()
        self.assertEqual([("a push", 0), ("no push", None), ("breaks", 3),
                          ("plain", None), ("on a push", None),
                          ("on failure", 0), ("always", 0)],
                         [s[:2] for s in run.jobs["build"]["steps"]])
        self.assertEqual({"build": "failure", "after": "skipped",
                          "report": "success", "cleanup": "success"},
                         {n: j["result"] for n, j in run.jobs.items()})


class WorkflowMeaningTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if yaml is None:
            raise unittest.SkipTest("no python3-yaml (Debian package "
                                    "python3-yaml)")

    def test_each_step_is_one_call_whose_status_is_the_steps(self):
        for name in ("windows.yml", "release.yml"):
            with self.subTest(name):
                self.assertEqual([], one_call_problems(load(read(name))))

    def test_the_windows_legs_are_the_documented_five(self):
        self.assertEqual([], leg_table_problems(load(read("windows.yml"))))

    def test_each_windows_leg_tests_its_own_target_with_every_case(self):
        self.assertEqual([], windows_problems(load(read("windows.yml"))))

    def test_every_built_target_reaches_a_windows_leg(self):
        workflow = load(read("windows.yml"))
        _, reached = leg_problems(workflow, build_artifacts(workflow))
        self.assertEqual({t for _, t in windows_targets().values()}, reached)
        self.assertEqual({"x86_64", "i686", "arm64"}, reached)

    def test_the_zone_step_checks_tzutil_and_reads_the_zone_back(self):
        self.assertEqual([], zone_problems(None))

    def test_a_failing_test_all_fails_its_job(self):
        self.assertEqual([], test_all_problems(load(read("windows.yml"))))

    def test_each_signing_route_signs_or_stops_as_meant(self):
        workflow = load(read("release.yml"))
        for route, signed in ROUTES:
            with self.subTest(route=route), \
                    release_run(workflow, route) as run:
                run.run()
                self.assertEqual([], one_route(run, route, signed))

    def test_a_failed_verify_publishes_nothing(self):
        self.assertEqual([], verify_gate_problems(load(read("release.yml"))))

    def test_a_tag_that_is_not_the_version_publishes_nothing(self):
        self.assertEqual([], tag_problems(load(read("release.yml"))))

    def test_release_runs_verifies_attests_and_publishes_as_meant(self):
        workflow = load(read("release.yml"))
        for check in (trigger_problems, publish_problems, attest_problems,
                      permission_problems):
            with self.subTest(check.__name__):
                self.assertEqual([], check(workflow))

    def test_two_files_of_one_name_are_not_published(self):
        with tempfile.TemporaryDirectory() as work:
            work = Path(work)
            for path in ("release/SHA256SUMS", "release/a/quorvanta.json",
                         "release/b/quorvanta.json"):
                (work / path).parent.mkdir(parents=True, exist_ok=True)
                (work / path).write_text("")
            (work / "bin").mkdir()
            gh = work / "bin" / "gh"
            gh.write_text(f"#!/bin/sh\ntouch {shlex.quote(str(work))}/ran\n")
            gh.chmod(0o755)
            done = subprocess.run(
                [SOURCE / "tools/ci/publish-draft", "release"], cwd=work,
                env=dict(os.environ, TAG="v1.0.0",
                         GITHUB_REPOSITORY="owner/quorvanta",
                         PATH=f"{work / 'bin'}:{os.environ['PATH']}"),
                capture_output=True, text=True)
            self.assertEqual(1, done.returncode)
            self.assertIn("more than one file named quorvanta.json",
                          done.stderr)
            self.assertFalse((work / "ran").exists())

    def test_the_token_packages_are_package_names_alone(self):
        # The repository variable SIGNING_PKCS11_PACKAGES reaches apt-get,
        # run as root, only as package names.
        with tempfile.TemporaryDirectory() as work:
            work = Path(work)
            (work / "bin").mkdir()
            for tool in ("apt-get", "dpkg-query"):
                (work / "bin" / tool).write_text(
                    f"#!/bin/sh\necho {tool} >>{shlex.quote(str(work))}/ran\n"
                    "exit 1\n")
                (work / "bin" / tool).chmod(0o755)
            for given in ("opensc; touch /tmp/x", "opensc $(id)",
                          "-o=APT::Get::AllowUnauthenticated=1", "../opensc",
                          "Opensc"):
                with self.subTest(given=given):
                    done = subprocess.run(
                        [SOURCE / "tools/testing/install-test-packages",
                         "--token"],
                        env=dict(os.environ, QUORVANTA_TOKEN_PACKAGES=given,
                                 PATH=f"{work / 'bin'}:{os.environ['PATH']}"),
                        capture_output=True, text=True)
                    self.assertEqual(1, done.returncode, done.stdout)
                    self.assertRegex(done.stderr, r"^QUORVANTA_TOKEN_PACKAGES: "
                                     r".* is no Debian package name\n$")
                    self.assertFalse((work / "ran").exists())

    def test_actions_pinned_and_secrets_kept_out_of_scripts(self):
        texts = {name: read(name) for name in ("windows.yml", "release.yml")}
        self.assertEqual([], pin_problems(texts))
        for name, text in texts.items():
            with self.subTest(name):
                self.assertEqual([], secret_problems(load(text)))

    def test_an_anchor_not_found_is_no_seeded_fault(self):
        with self.assertRaises(CouldNotSeed):
            seeded("windows.yml", "no such line in the workflow", "")
        with self.assertRaises(CouldNotSeed):
            seeded_in("windows.yml", without_leg("windows-2099", "x86_64"))

    def test_seeded_faults_are_found(self):
        w, r = "windows.yml", "release.yml"
        windows = lambda: load(read(w))  # noqa: E731
        release = lambda: load(read(r))  # noqa: E731
        cases = [
            # windows.yml
            ("the test step ends with exit 0", windows_problems,
             lambda: seeded_in(w, lambda wf: test_step(wf).update(
                 run=test_step(wf)["run"] + "\nexit 0")), None),
            ("no x86_64 leg under emulation on ARM64 Windows",
             windows_problems,
             lambda: seeded_in(w, without_leg("windows-11-arm", "x86_64")),
             None),
            ("the zone step's status unchecked", zone_problems, windows,
             lambda: seeded_script(
                 ZONE_SCRIPT, "if ($LASTEXITCODE -ne 0) {\n  Write-Output "
                 "\"::error::tzutil /s", "if ($false) {\n  Write-Output "
                 "\"::error::tzutil /s")),
            ("the zone not read back", zone_problems, windows,
             lambda: seeded_script(ZONE_SCRIPT, "if ($now -ne $Zone) {",
                                   "if ($false) {")),
            ("the zone step may fail", windows_problems,
             lambda: seeded_in(w, lambda wf: next(
                 s for s in steps_of(wf["jobs"]["windows"])
                 if "set-time-zone" in str(s.get("run", ""))).update(
                 {"continue-on-error": True})), None),
            ("the test step filters out every case", windows_problems,
             lambda: seeded_in(w, lambda wf: test_step(wf).update(
                 run=test_step(wf)["run"] + " --gtest_filter=-*")), None),
            ("the ARM64 leg downloads the i686 artifact", windows_problems,
             lambda: seeded_in(w, arm64_leg_takes_i686), None),
            ("a variable filters the cases", windows_problems,
             lambda: seeded_in(w, lambda wf: test_step(wf).update(
                 env={"GTEST_FILTER": "Usage.*"})), None),
            ("skipped cases are let pass", windows_problems,
             lambda: seeded_in(w, set_in(["jobs", "windows", "env",
                                          "QVT_ALLOW_SKIPS"], "1")), None),
            ("a failing case does not fail the leg", windows_problems,
             lambda: seeded_in(w, lambda wf: test_step(wf).update(
                 {"continue-on-error": True})), None),
            ("every leg runs the x86_64 test program", windows_problems,
             lambda: seeded_in(w, lambda wf: test_step(wf).update(
                 run=test_step(wf)["run"].replace("${{ matrix.target }}",
                                                  "x86_64"))), None),
            ("every artifact gets the x86_64 test program", windows_problems,
             windows, lambda: seeded_script(
                 "tools/ci/windows-artifacts",
                 'cp "build-$preset/windows_e2e_test.exe"',
                 'cp "build-mingw-x86_64/windows_e2e_test.exe"')),
            ("the exe of another zip", windows_problems, windows,
             lambda: seeded_script(
                 "tools/ci/windows-artifacts",
                 'zips=(dist/quorvanta-*-windows-"$target".zip)',
                 'zips=(dist/quorvanta-*-windows-i686.zip)')),
            ("no leg tests the i686 exe", windows_problems,
             lambda: seeded_in(w, without_legs_of("i686")), None),
            ("the test step never runs", windows_problems,
             lambda: seeded_in(w, lambda wf: test_step(wf).update(
                 {"if": False})), None),
            ("a zone of whole hours", windows_problems,
             lambda: seeded(w, '-Zone "Nepal Standard Time"',
                            '-Zone "Tokyo Standard Time"'), None),
            ("a failing tools/test-all passes its job", test_all_problems,
             lambda: seeded(w, "run: tools/test-all\n",
                            "run: tools/test-all || true\n"), None),
            ("an action by its tag", lambda wf, _: pin_problems(
                {w: read(w).replace("@3d3c42e5aac5ba805825da76410c181273ba9"
                                    "0b1 # v7.0.1", "@v7")}), windows, None),
            # release.yml
            ("the signed route builds an unsigned release", route_problems,
             release, lambda: seeded_script(
                 "tools/ci/build-release",
                 'true) exec "$(dirname "$0")/../release/packages" '
                 '--signed-exes signed "$1" ;;',
                 'true) exec "$(dirname "$0")/../release/packages" "$1" ;;')),
            ("the assemble job told it is unsigned", route_problems,
             lambda: seeded(r, "SIGNED: ${{ needs.sign.outputs.signed }}",
                            "SIGNED: false"), None),
            ("the PIN on the signer's command line", route_problems, release,
             lambda: seeded_script(
                 "tools/ci/sign-with-token",
                 'sign-exes "$1" "$2"',
                 'sign-exes "$1" "$2" -pass "$(cat "$secret/pin")"')),
            ("the PIN left in the signer's environment", route_problems,
             release, lambda: seeded_script(
                 "tools/ci/sign-with-token",
                 "unset MODULE KEY CERT PIN MODULE_CONFIG",
                 "unset MODULE KEY CERT MODULE_CONFIG")),
            ("set +e before verify-release, true after", verify_gate_problems,
             lambda: seeded_in(r, with_run(
                 "rebuild", "tools/release/verify-release",
                 lambda run: "set +e\n" + run + "\ntrue\n")), None),
            ("set +e before verify-release, true after (one call)",
             one_call_problems,
             lambda: seeded_in(r, with_run(
                 "rebuild", "tools/release/verify-release",
                 lambda run: "set +e\n" + run + "\ntrue\n")), None),
            ("a tag of another version", tag_problems, release,
             lambda: seeded_script(
                 "tools/ci/release-version",
                 '"${GITHUB_REF_NAME-}" != "v$version"',
                 '"${GITHUB_REF_NAME-}" = "no tag"')),
            ("a secret in a script", secret_problems,
             lambda: seeded(r, "run: tools/ci/sign-with-token unsigned "
                               "signed\n",
                            "run: tools/ci/sign-with-token unsigned signed "
                            "'${{ secrets.SIGNING_PIN }}'\n"), None),
            ("a release from a branch", trigger_problems,
             lambda: seeded(r, "    tags: ['v*']",
                            "    tags: ['v*']\n    branches: [main]"), None),
            ("a release from any tag", trigger_problems,
             lambda: seeded(r, "tags: ['v*']", "tags: ['*']"), None),
            ("publishing before the rebuild", publish_problems,
             lambda: seeded(r, "    needs: [rebuild, attest-sboms]\n",
                            "    needs: [assemble, attest-sboms]\n"), None),
            ("publishing before the SBOMs are attested", publish_problems,
             lambda: seeded(r, "    needs: [rebuild, attest-sboms]\n",
                            "    needs: rebuild\n"), None),
            ("publishing whatever the rebuild said", publish_problems,
             lambda: seeded(r, "    needs: [rebuild, attest-sboms]\n",
                            "    needs: [rebuild, attest-sboms]\n"
                            "    if: always()\n"), None),
            ("publishing whatever the rebuild said (run)",
             verify_gate_problems,
             lambda: seeded(r, "    needs: [rebuild, attest-sboms]\n",
                            "    needs: [rebuild, attest-sboms]\n"
                            "    if: always()\n"), None),
            ("a rebuild that cannot fail", publish_problems,
             lambda: seeded(r, "      - name: tools/release/verify-release "
                               "on the assembled release\n",
                            "      - name: tools/release/verify-release "
                            "on the assembled release\n        "
                            "continue-on-error: true\n"), None),
            ("a rebuild in the same folder", publish_problems,
             lambda: seeded_in(r, rebuild_checks_out_in_the_workspace),
             None),
            ("a rebuild that verifies its own build", publish_problems,
             lambda: seeded_in(r, rebuild_builds_first), None),
            ("publishing another artifact than the verified one",
             publish_problems,
             lambda: seeded_in(r, lambda wf: next(
                 s for s in steps_of(wf["jobs"]["publish"])
                 if uses(s, "actions/download-artifact"))["with"].update(
                 name="unsigned-exes")), None),
            ("no provenance of SHA256SUMS", attest_problems,
             lambda: seeded(r, "subject-checksums: dist/SHA256SUMS",
                            "subject-path: dist/SHA256SUMS"), None),
            ("attesting before the release is built", attest_problems,
             lambda: seeded_in(r, build_release_last), None),
            ("the SBOM of one package alone attested", attest_problems,
             lambda: seeded(r, "include: ${{ fromJSON(needs.assemble."
                               "outputs.sboms) }}",
                            f"include: [{{file: quorvanta_"
                            f"{project_version()}_amd64.deb, sbom: "
                            f"quorvanta_{project_version()}_amd64.deb.cdx."
                            f"json}}]"), None),
            ("an SBOM attested as its own subject", attest_problems,
             lambda: seeded(r, "subject-path: dist/${{ matrix.file }}",
                            "subject-path: dist/${{ matrix.sbom }}"), None),
            ("the last package of the list not attested", attest_problems,
             release, lambda: seeded_script(
                 "tools/ci/release-sboms",
                 "for a in release_artifacts.as_json(version)]",
                 "for a in release_artifacts.as_json(version)[:-1]]")),
            ("more for the whole workflow", permission_problems,
             lambda: seeded(r, "permissions:\n  contents: read\n",
                            "permissions:\n  contents: read\n  id-token: "
                            "write\n"), None),
            ("the token for a job that does not attest",
             permission_problems,
             lambda: seeded_in(r, set_in(["jobs", "rebuild", "permissions"],
                                         {"contents": "read",
                                          "id-token": "write"})), None),
            ("writing for a job that does not publish", permission_problems,
             lambda: seeded_in(r, set_in(["jobs", "build", "permissions"],
                                         {"contents": "write"})), None),
        ]
        could_not_seed, seeds = [], []
        for what, check, workflow, overrides in cases:
            try:
                seeds.append((what, check, workflow(),
                              overrides() if overrides else None))
            except CouldNotSeed as error:
                could_not_seed.append(f"{what}: {error}")
        # Each check runs its workflow apart from the others: four at once.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            found = pool.map(lambda seed: seed[1](*seed[2:]), seeds)
        for (what, _, _, _), problems in zip(seeds, found):
            with self.subTest(what):
                if os.environ.get("SHOW_PROBLEMS"):
                    print(f"\n{what}:\n  " + "\n  ".join(problems))
                self.assertNotEqual([], problems, f"not caught: {what}")
        if could_not_seed:
            raise CouldNotSeed("could not seed, so not known whether "
                               "caught:\n" + "\n".join(could_not_seed))


if __name__ == "__main__":
    SOURCE = Path(sys.argv[1]).resolve()
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])

"""What every step of tools/release/packages shares: the fault that ends a run
with one line naming it, running a tool, and the rules of a URL that a manifest
carries (tools/release/manifests.py checks QUORVANTA_RELEASE_URL and
QUORVANTA_HOMEPAGE by them; tools/release/signing.py checks the time-stamp
servers' URLs by rules of its own, and takes QUORVANTA_HOMEPAGE for the
signature unchecked: the manifests' check looks at it only where
QUORVANTA_RELEASE_URL is set)."""
import re
import subprocess
from pathlib import Path

# What a URL may hold as written, in a YAML manifest, a JSON one and a URL
# alike: a host, then a path of no blank, quote, backslash, angle bracket,
# control or non-ASCII character, no query (?) or fragment (#), and no $,
# which Scoop reads as a variable.
URL_HOST = r"[A-Za-z0-9.-]+(:[0-9]+)?"
URL_PATH = r"[A-Za-z0-9._~!&()*+,;=:@%/-]*"


class ReleaseError(Exception):
    """A fault that ends the run with one line naming it."""


def url_scheme(url):
    """The scheme of url, or "" where it names none."""
    scheme, separator, _ = url.partition("://")
    return scheme if separator else ""


def carried_as_written(url):
    """Whether url holds, after its scheme, only a host and a path of the
    characters that URL_PATH allows."""
    return re.fullmatch(URL_HOST + "(/" + URL_PATH + ")?",
                        url.partition("://")[2]) is not None


def run(args, **kwargs):
    """Runs a command; returns its status and its output, both streams."""
    completed = subprocess.run([str(a) for a in args], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, **kwargs)
    return completed.returncode, completed.stdout.decode(errors="replace")


def output_of(args, fault=ReleaseError):
    """A tool's standard output; fault, naming the tool and the last line
    it wrote on standard error, where it fails or cannot start."""
    try:
        done = subprocess.run([str(a) for a in args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    except OSError as error:
        raise fault(f"{args[0]}: {error.strerror}")
    if done.returncode != 0:
        said = done.stderr.strip().splitlines()
        raise fault(f"{Path(str(args[0])).name} failed: "
                    f"{said[-1] if said else 'no output'}")
    return done.stdout


def last_line(output):
    """The line of a tool's output that says most: its last one but for
    osslsigncode's closing "Failed" and its notes."""
    lines = [line.strip() for line in output.splitlines() if line.strip()
             and line.strip() != "Failed" and not line.startswith("Engine ")]
    return lines[-1] if lines else "no output"

"""The checks whose steps are other programs (CMake, piuparts, podman),
written in bash (steps/NAME.sh, over steps/common.sh): what a script needs
of the release and the documents is given to it as bash variables, read
here through the model (a file it sources, each value quoted); it records
its findings, named, in a file this module reads, so that a finding counts
whatever the script's status, and a script that fails without one is a
finding too."""

import contextlib
import os
import shlex
import signal
import subprocess
from pathlib import Path

from release_checks import Finding
from release_model import ROOT, documents

STEPS = Path(__file__).resolve().parent / "steps"
FINDINGS = {
    "step-failed": "A check's step script ended with a failure and named no finding: it stopped "
                   "before its end (its own output says where).",
    "step-timed-out": "A check's step script did not end within its time limit.",
    "documented-command-missing": "The README or RELEASING has not one command (or block) that "
                                  "a check runs as written: none matches, or several do.",
}
# Findings no fixture row makes, and why.
UNPROVEN = dict.fromkeys(
    ("documented-command-missing", "step-failed", "step-timed-out"),
    "the runner's rows run steps that fail and that run past their limit, named by the fixture's "
    "own finding; a document's command missing is a state of the tree")


def documented(wanted):
    """The documents' commands a step runs as written, by the name the
    step knows each by: WANTED maps it to (the document, a pattern, and the
    language of the whole block it is, or None for one command of the sh
    blocks). Returns them, and a finding for each that is not there once."""
    found, missing = {}, []
    for name, (document, pattern, language) in wanted.items():
        try:
            found[name] = (documents.block(ROOT / document, pattern, language) if language
                           else documents.command(ROOT / document, pattern))
        except documents.CommandError as error:
            missing.append(Finding("documented-command-missing", document, str(error)))
    return found, missing


def declaration(name, value):
    """A bash variable's declaration: a list as an array, else a string."""
    if isinstance(value, (list, tuple)):
        return f"{name}=({' '.join(shlex.quote(str(each)) for each in value)})"
    return f"{name}={shlex.quote(str(value))}"


def end(running):
    """Ends a step script and all it started: SIGTERM first, so that its
    own clean-up runs (its containers, its folder), then what is left."""
    for sig, grace in ((signal.SIGTERM, 60), (signal.SIGKILL, None)):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(running.pid, sig)
        try:
            running.wait(timeout=grace)
            return
        except subprocess.TimeoutExpired:
            continue


def run(script, context, given=None, limit=3600):
    """Runs steps/SCRIPT with the variables GIVEN; returns its findings."""
    record = context.work / "findings"
    record.write_text("", encoding="utf-8")
    variables = context.work / "given.sh"
    variables.write_text("".join(declaration(name, value) + "\n"
                                 for name, value in (given or {}).items()), encoding="utf-8")
    environment = dict(os.environ, STATUS_FEED_FINDINGS=str(record),
                       STATUS_FEED_GIVEN=str(variables))
    # A row's step says nothing but its failures.
    shown = None if context.shown else subprocess.DEVNULL
    running = subprocess.Popen(["bash", str(STEPS / script)], env=environment,
                               stdin=subprocess.DEVNULL, stdout=shown, start_new_session=True)
    try:
        status = running.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        status = None
        end(running)
    except BaseException:
        end(running)
        raise
    found = []
    for line in record.read_text(encoding="utf-8").splitlines():
        name, _, said = line.partition("\t")
        found.append(Finding(name, script.removesuffix(".sh"), said))
    if status is None:
        found.append(Finding("step-timed-out", script, f"{limit} s"))
    elif status != 0 and not found:
        found.append(Finding("step-failed", script, f"status {status}"))
    return found

"""The checks whose steps are other programs (CMake, piuparts, podman),
written in bash (steps/NAME.sh, over steps/common.sh): each step script
records its findings, named, in a file this module reads, so that a
finding counts whatever the script's status, and a script that fails
without one is a finding too."""

import os
import subprocess
from pathlib import Path

from release_checks import Finding

STEPS = Path(__file__).resolve().parent / "steps"
FINDINGS = {
    "step-failed": "A check's step script ended with a failure and named no finding: it stopped "
                   "before its end (its own output says where).",
    "step-timed-out": "A check's step script did not end within its time limit.",
}


def run(script, context, *args, limit=3600):
    """Runs steps/SCRIPT with ARGS; returns its findings."""
    record = context.work / "findings"
    record.write_text("", encoding="utf-8")
    environment = dict(os.environ, STATUS_FEED_FINDINGS=str(record))
    try:
        ended = subprocess.run(["bash", str(STEPS / script), *map(str, args)], env=environment,
                               stdin=subprocess.DEVNULL, timeout=limit, check=False)
        status = ended.returncode
    except subprocess.TimeoutExpired:
        status = None
    found = []
    for line in record.read_text(encoding="utf-8").splitlines():
        name, _, said = line.partition("\t")
        found.append(Finding(name, script.removesuffix(".sh"), said))
    if status is None:
        found.append(Finding("step-timed-out", script, f"{limit} s"))
    elif status != 0 and not found:
        found.append(Finding("step-failed", script, f"status {status}"))
    return found

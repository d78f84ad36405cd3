"""The .tar.gzs' programs run alone in an empty root, exact.

The .tar.gzs' programs as their users meet them: run alone in an empty
root, with no C library, loader, /dev or /proc (a cross build's with its
emulator beside it), each writes exact passes into a pipe and names the
failure on /dev/full, within a time limit. A .tar.gz is for any Linux
system, whatever it has: a program that needs anything of it fails here.
(What kind of program each is, the hardening check reads from it.) Needs
root, to run them in an empty root.
"""

import os
import select
import shlex
import shutil
import subprocess
import time
from pathlib import Path

from release_checks import Finding
from release_model.texts import failure_prefix, pass_text

READS = "release"
PASSES = 1000
LIMIT = 60
FINDINGS = {
    "static-program-passes-wrong": f"A .tar.gz's program alone in an empty root does not write "
                                   f"{PASSES} exact passes into a pipe: it needs something of "
                                   f"the system, which a .tar.gz's user may not have.",
    "static-program-failure-wrong": "A .tar.gz's program alone in an empty root, on /dev/full, "
                                    "does not end with status 1 and the whole failure line.",
    "static-program-missing": "A target promises a .tar.gz whose program the release does not "
                              "ship, or the release promises none.",
    "emulator-missing": "The emulator that runs a cross build's program is not installed.",
    "static-programs-not-run": "Not root: the programs cannot be run in an empty root.",
}
# Findings no fixture row makes, and why.
UNPROVEN = dict.fromkeys(
    ("emulator-missing", "static-program-missing", "static-programs-not-run"),
    "a state of this machine or the release, not a look")


def alone(root, program, emulator):
    """ROOT made an empty root holding only the program (and the emulator
    that runs it, if any), and the command that runs it there."""
    root.mkdir()
    shutil.copy(program, root / "status-feed")
    if not emulator:
        return ["chroot", str(root), "/status-feed"]
    shutil.copy(emulator, root / "emulator")
    return ["chroot", str(root), "/emulator", "/status-feed"]


def first_bytes(command, count):
    """The first COUNT bytes the command writes, or fewer where it ends or
    the time limit comes first; then it is killed."""
    got = b""
    deadline = time.monotonic() + LIMIT
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as running:
        try:
            while len(got) < count and time.monotonic() < deadline:
                if select.select([running.stdout], [], [], 1)[0]:
                    chunk = os.read(running.stdout.fileno(), count - len(got))
                    if not chunk:
                        break
                    got += chunk
        finally:
            running.kill()
    return got


def run_faults(name, command):
    """Exact passes into a pipe, and the failure line on /dev/full."""
    wanted = pass_text().encode() * PASSES
    if first_bytes(command, len(wanted)) != wanted:
        yield Finding("static-program-passes-wrong", name)
    with open("/dev/full", "wb") as full:
        try:
            ended = subprocess.run(command, stdout=full, stderr=subprocess.PIPE, timeout=LIMIT)
            status, said = ended.returncode, ended.stderr[:300].decode(errors="replace")
        except subprocess.TimeoutExpired:
            status, said = "none", f"it did not end in {LIMIT} s"
    if status != 1 or said != f"{failure_prefix()}: No space left on device\n":
        yield Finding("static-program-failure-wrong", name, f"status {status}, {said!r}")


def check(context):
    """The faults of every .tar.gz program the targets promise."""
    release = context.release
    faults, looked = [], 0
    for target, kind, program in release.linux_programs():
        if kind != "tar.gz":
            continue
        looked += 1
        if program is None:
            faults.append(Finding("static-program-missing", target.preset))
            continue
        emulator = shlex.split(target.facts.get("emulator", ""))[:1]
        if emulator and not Path(emulator[0]).is_file():
            faults.append(Finding("emulator-missing", target.preset, emulator[0]))
            continue
        name = target.package(kind).name
        if os.getuid() != 0:
            faults.append(Finding("static-programs-not-run", name))
            continue
        command = alone(context.work / f"root-{target.preset}", program.shipped,
                        emulator[0] if emulator else None)
        faults += run_faults(name, command)
    if looked == 0:
        faults.append(Finding("static-program-missing", "the release", "none promised"))
    return faults

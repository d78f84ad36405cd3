"""Each static program's relink kit relinks it: the same bytes, and exact passes.

What the LGPL asks of whoever ships a program linked statically with the
C library: a way for its user to relink it with a changed one. Each
target with a static program ships NAME-VERSION-PLATFORM-relink.tar.gz
(its own object files and relink.sh, the command that linked it); here
each is unpacked, its relink.sh run against this machine's C library and
GCC runtime (the same Debian packages the release was built with, which
the notice names), and the result held to the program the .tar.gz ships,
byte for byte, and run (under the target's emulator where it has one):
its first 100 passes exact. Each NOTICE names its kit and the commit of
the tree the release was built in. A kit that relinks to another
program, or not at all, leaves a user without what the licence gives
them.
"""

import subprocess

from release_checks import Finding
from release_model.texts import pass_text

READS = "release"
FINDINGS = {
    "relink-kit-missing": "A target with a static program ships no relink kit beside it.",
    "relink-fails": "A relink kit's relink.sh does not make a program.",
    "relink-differs": "A relink kit's program is not, byte for byte, the one its .tar.gz ships, "
                      "though the libraries are the same.",
    "relinked-program-wrong": "A relinked program does not write 100 exact passes.",
    "notice-source-wrong": "A NOTICE does not name its relink kit and the commit of the "
                           "tree the release was built in.",
}
# Findings no fixture row makes, and why.
UNPROVEN = {"relink-kit-missing": "a state of the release (no kit), not a look"}
PASSES = 100


def first_passes(command):
    """What a program writes until PASSES passes' worth, or it ends."""
    wanted = PASSES * len(pass_text())
    with subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL) as running:
        got = b""
        try:
            while len(got) < wanted:
                more = running.stdout.read(wanted - len(got))
                if not more:
                    break
                got += more
        finally:
            running.kill()
    return got.decode("utf-8", "replace")


def kit_faults(kit, shipped, emulator, work):
    """A kit against the program its .tar.gz ships: relinked in WORK."""
    subprocess.run(["tar", "-xzf", str(kit), "-C", str(work)], check=True, timeout=60)
    script = next(work.glob("*/relink.sh"), None)
    if script is None:
        yield Finding("relink-fails", kit.name, "no relink.sh in it")
        return
    said = subprocess.run([str(script)], capture_output=True, text=True, timeout=300,
                          check=False)
    program = script.parent / "status-feed"
    if said.returncode != 0 or not program.is_file():
        yield Finding("relink-fails", kit.name, " ".join(said.stderr.split())[-200:])
        return
    if program.read_bytes() != shipped.read_bytes():
        yield Finding("relink-differs", kit.name, f"its program is not {shipped.name} of the .tar.gz")
    if first_passes([*emulator, str(program)]) != pass_text() * PASSES:
        yield Finding("relinked-program-wrong", kit.name)


def notice_faults(notice, kit, commit):
    text = notice.read_text(encoding="utf-8")
    for wanted in (f"commit {commit}", kit):
        if wanted not in " ".join(text.split()):
            yield Finding("notice-source-wrong", notice.name, f"it does not name {wanted}")


def check(context):
    """Every static program's kit, relinked and run."""
    release = context.release
    commit = release.commit()
    faults = []
    for target, kind, program in release.linux_programs():
        if kind != "tar.gz" or program is None or not target.facts.get("static_program"):
            continue
        kit = target.relink_kit()
        if kit is None or not kit.is_file():
            faults.append(Finding("relink-kit-missing", target.preset))
            continue
        notice = program.shipped.parents[1] / "share/doc/status-feed/NOTICE"
        faults += notice_faults(notice, kit.name, commit)
        work = context.work / target.preset
        work.mkdir(parents=True)
        emulator = target.facts.get("emulator", "").split()
        faults += kit_faults(kit, program.shipped, emulator, work)
    return faults

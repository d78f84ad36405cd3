"""Each static program's relink kit relinks it: the same bytes, and exact passes.

What the LGPL asks of whoever ships a program linked statically with the
C library: a way for its user to relink it with a changed one. Each
target whose program is linked so (the .tar.gz's static program, the
.zip's .exe, with the mingw-w64 runtime) ships
NAME-VERSION-PLATFORM-relink.tar.gz (its own object files and relink.sh,
the command that linked it); here each is unpacked, its relink.sh run
against this machine's C library and GCC runtime (the same Debian
packages the release was built with, which the notice names), and the
result held to the program its package ships, byte for byte, and run
(under the target's emulator where it has one, wine in a prefix of the
check's own): its first 100 passes exact. Each NOTICE names its kit and
the commit of the tree the release was built in. A kit that relinks to
another program, or not at all, leaves a user without what the licence
gives them.
"""

import os
import subprocess

from release_checks import Finding
from release_model.texts import pass_text

READS = "release"
FINDINGS = {
    "relink-kit-missing": "A target whose program is linked statically ships no relink kit "
                          "beside it.",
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
# The packages whose program is linked statically, by what the targets
# promise: the .tar.gz's, and the .zip's .exe.
STATIC = {"tar.gz", "zip"}


def first_passes(command, wanted, env=None):
    """What a program writes until WANTED bytes, or it ends."""
    with subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=env) as running:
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


def kit_faults(kit, shipped, run, wanted, work):
    """A kit against the program its package ships: relinked in WORK, and
    what it writes as RUN(path, size) gives it against WANTED."""
    subprocess.run(["tar", "-xzf", str(kit), "-C", str(work)], check=True, timeout=60)
    script = next(work.glob("*/relink.sh"), None)
    if script is None:
        yield Finding("relink-fails", kit.name, "no relink.sh in it")
        return
    said = subprocess.run([str(script)], capture_output=True, text=True, timeout=300,
                          check=False)
    program = script.parent / shipped.name
    if said.returncode != 0 or not program.is_file():
        yield Finding("relink-fails", kit.name, " ".join(said.stderr.split())[-200:])
        return
    if program.read_bytes() != shipped.read_bytes():
        yield Finding("relink-differs", kit.name, f"its program is not {shipped.name} of the "
                                                  "package")
    if run(program, len(wanted)) != wanted:
        yield Finding("relinked-program-wrong", kit.name)


def notice_faults(notice, kit, commit):
    text = notice.read_text(encoding="utf-8")
    for wanted in (f"commit {commit}", kit):
        if wanted not in " ".join(text.split()):
            yield Finding("notice-source-wrong", notice.name, f"it does not name {wanted}")


def shipped(release, target):
    """The program a target's kit must relink to, as its package ships it,
    the NOTICE beside it, and the passes it writes (on Windows, each
    newline a CR LF)."""
    if target.package("tar.gz"):
        top = release.unpacked(target.package("tar.gz")) / target.facts["top_folder"]
        return top / "bin/status-feed", top / "share/doc/status-feed/NOTICE", \
            pass_text() * PASSES
    top = release.unpacked(target.package("zip")) / target.facts["top_folder"]
    return top / "bin/status-feed.exe", top / "NOTICE", pass_text().replace("\n", "\r\n") * PASSES


def runner(target, work):
    """How the target's programs run here: under its emulator, wine in a
    prefix of its own below WORK, made on first use and ended after."""
    emulator = target.facts.get("emulator", "").split()
    env = None
    if target.facts.get("program", "").endswith(".exe"):
        env = dict(os.environ, WINEPREFIX=str(work / "wine-prefix"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="winemenubuilder.exe=d")
    return lambda program, size: first_passes([*emulator, str(program)], size, env), env


def check(context):
    """Every statically linked program's kit, relinked and run."""
    release = context.release
    commit = release.commit()
    faults = []
    for target in release.targets:
        if not STATIC.intersection(target.promise["programs"]):
            continue
        kit = target.relink_kit()
        if kit is None or not kit.is_file():
            faults.append(Finding("relink-kit-missing", target.preset))
            continue
        program, notice, wanted = shipped(release, target)
        faults += notice_faults(notice, kit.name, commit)
        work = context.work / target.preset
        work.mkdir(parents=True)
        run, env = runner(target, work)
        try:
            faults += kit_faults(kit, program, run, wanted, work)
        finally:
            if env is not None:
                subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60,
                               check=False)
    return faults

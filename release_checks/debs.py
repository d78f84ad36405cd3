"""The .debs are lintian clean, depend rightly, install and remove cleanly.

The .debs as a system's package manager takes them: lintian finds
nothing; their Section and Priority are as a package manager files them;
their Depends is what dpkg-shlibdeps computes from their program; each
installs its program for its build's machine, which runs, and is removed
with every file it brought. Two runs on one machine take turns at
installing (a lock of their own), and apt-get waits for another package
tool's lock. A .deb is what a Debian user installs and removes: one that leaves a file,
or needs what it does not declare, breaks their system. Needs root, to
install.
"""

import contextlib
import fcntl
import os
import shlex
import shutil
import subprocess
import time

from release_checks import Finding
from release_model.elf import Elf
from release_model.packages import Deb
from release_model.texts import lines

READS = "release"
FINDINGS = {
    "lintian-reports": "lintian reports an error or a warning of a .deb.",
    "deb-filed-wrong": "A .deb's Section or Priority is not where a package manager files it "
                       "(utils, optional).",
    "depends-wrong": "A .deb's Depends is not what dpkg-shlibdeps computes from its program: "
                     "it needs what it does not declare, or declares what it does not need.",
    "deb-install-wrong": "A .deb does not install, or once installed its program is not on the "
                         "PATH, its man page not found, or the program is not its build's or "
                         "does not run.",
    "deb-removal-leaves": "A .deb does not remove, or leaves a file it brought.",
    "deb-missing": "A target promises a .deb that the release does not ship.",
    "debs-not-installed": "Not root, or another release check held the install lock: the .debs "
                          "are not installed.",
}
# Findings no fixture row makes, and why.
UNPROVEN = dict.fromkeys(
    ("deb-missing", "debs-not-installed"),
    "a state of the release (no .deb where one is promised) or of the machine (not root, or "
    "another run installing)")

LIMIT = 300
FILED = {"Section": "utils", "Priority": "optional"}


def run(*words, **options):
    return subprocess.run(words, capture_output=True, text=True, timeout=LIMIT, **options)


def field(deb, name):
    return Deb(deb).control().get(name, "")


def lintian_faults(deb, work=None):
    """lintian's verdict; its temporary files, which it leaves some of, in
    WORK where given."""
    said = run("lintian", "--fail-on", "error,warning", str(deb),
               env=dict(os.environ, TMPDIR=str(work)) if work else None)
    if said.returncode != 0:
        yield Finding("lintian-reports", deb.name, " ".join(said.stdout.split())[:300])


def filing_faults(deb):
    """Where a package manager files a .deb, which lintian does not judge."""
    for name, wanted in FILED.items():
        value = field(deb, name)
        if value != wanted:
            yield Finding("deb-filed-wrong", deb.name, f"{name} is {value!r}, not {wanted!r}")


def depends_faults(deb, work):
    """Depends is what dpkg-shlibdeps computes from the program."""
    folder = work / f"shlibs-{deb.name}"
    (folder / "debian").mkdir(parents=True)
    (folder / "debian/control").write_text(
        "Source: status-feed\n\nPackage: status-feed\nArchitecture: any\n", encoding="utf-8")
    Deb(deb).unpack(folder / "root")
    said = run("dpkg-shlibdeps", "-O", "-eroot/usr/bin/status-feed", cwd=folder).stdout
    needs = next((line.removeprefix("shlibs:Depends=") for line in said.splitlines()
                  if line.startswith("shlibs:Depends=")), "")
    if not needs or field(deb, "Depends") != needs:
        yield Finding("depends-wrong", deb.name,
                      f"depends on {field(deb, 'Depends')!r}, its program needs {needs!r}")


def apt_get(*words):
    return run("apt-get", "-o", "DPkg::Lock::Timeout=300", "-y", "-qq", *words,
               env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def first_line(command):
    """The first line the program writes; head's leaving ends it."""
    said = subprocess.run(f"{shlex.join(command)} | head -n 1", shell=True, capture_output=True,
                          text=True, timeout=LIMIT)
    return said.stdout.rstrip("\n")


def install_faults(target, deb, apt_get=apt_get):
    """Installed (by APT_GET), its program for its build's machine runs;
    removed, every file it brought goes."""
    installed = f"status-feed:{field(deb, 'Architecture')}"
    said = apt_get("install", str(deb))
    if said.returncode != 0:
        yield Finding("deb-install-wrong", deb.name,
                      f"does not install: {' '.join((said.stdout + said.stderr).split())[-200:]}")
        # What a failed install left half there is taken away again.
        apt_get("purge", installed)
        return
    try:
        files = run("dpkg", "-L", installed).stdout.split("\n")
        if shutil.which("status-feed") != "/usr/bin/status-feed":
            yield Finding("deb-install-wrong", deb.name, "status-feed is not on PATH")
        if run("man", "-w", "status-feed").stdout.strip() != "/usr/share/man/man1/status-feed.1.gz":
            yield Finding("deb-install-wrong", deb.name, "no man page installed")
        if os.path.isfile("/usr/bin/status-feed"):
            built = target.folder / target.facts["program"]
            if Elf("/usr/bin/status-feed").machine != Elf(built).machine:
                yield Finding("deb-install-wrong", deb.name, "a program for another machine")
            emulator = shlex.split(target.facts.get("emulator", ""))[:1]
            if first_line([*emulator, "/usr/bin/status-feed"]) != lines()[0]:
                yield Finding("deb-install-wrong", deb.name, "its program does not run")
    finally:
        removed = apt_get("remove", installed).returncode == 0
    if not removed:
        yield Finding("deb-removal-leaves", deb.name, "does not remove")
    for name in filter(None, files):
        if os.path.lexists(name) and not os.path.isdir(name):
            yield Finding("deb-removal-leaves", deb.name, name)
    if os.path.exists("/usr/share/doc/status-feed"):
        yield Finding("deb-removal-leaves", deb.name, "/usr/share/doc/status-feed")
    # What the removal kept (its configuration files) goes too: the machine
    # is left with none of it.
    if run("dpkg-query", "--status", installed).returncode == 0:
        apt_get("purge", installed)


def check(context):
    release = context.release
    faults = []
    debs = [(target, target.package("deb")) for target in release.targets
            if "deb" in target.promise["programs"]]
    for target, deb in debs:
        if deb is None:
            faults.append(Finding("deb-missing", target.preset))
            continue
        faults += lintian_faults(deb, context.work)
        faults += filing_faults(deb)
        faults += depends_faults(deb, context.work)
    if os.getuid() != 0:
        return faults + [Finding("debs-not-installed", "the .debs", "installing needs root")]
    with installing() as held:
        if not held:
            return faults + [Finding("debs-not-installed", "the .debs",
                                     f"another check held the lock for {LIMIT} s")]
        for target, deb in debs:
            if deb is not None:
                faults += install_faults(target, deb)
    return faults


@contextlib.contextmanager
def installing():
    """The machine's packages to install and remove, one run at a time:
    whether this one has them (after waiting LIMIT seconds at most)."""
    with open("/run/lock/status-feed-release-check.lock", "w") as lock:
        deadline = time.monotonic() + LIMIT
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    yield False
                    return
                time.sleep(1)
        yield True

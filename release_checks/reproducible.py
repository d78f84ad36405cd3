"""Two builds of one commit are the same byte for byte, with the release's time.

Two builds of one commit give byte-identical packages and bills, each
with a .sha256 that checks: in folders of different names and depths,
built at different times, the first configured before a later commit and
built after it, the second a clean clone cloned and built under another
umask and in another time zone. Every time in them is the release's (its
facts, from CHANGELOG.md), or a given SOURCE_DATE_EPOCH's (times.py).
Anyone can rebuild a release from the branch and check it against its
published .sha256 files only if this holds.

Needs nothing built: it clones the last commit twice and builds both with
the tree's own packaging/build-packages, as doc/RELEASING.md rebuilds a
release; it stops at once in a tree with changes not committed, which it
would not build. In a whole run, it keeps the first tree's build for the
checks of what the packages hold.
"""

import hashlib
import os
import subprocess
import tempfile
import time
from pathlib import Path

from release_checks import Finding, linked, times
from release_model import ROOT, presets
from release_model.packages import checksum_faults
from release_model.release import Release

READS = None
LIMIT = 1800
EPOCH = 1700000000
FINDINGS = {
    "tree-not-committed": "The tree has changes not committed: the check builds the last "
                          "commit, which is not what the tree holds.",
    "release-build-fails": "A tree cloned from the last commit does not configure or build its "
                           "packages; the end of what the build said is given.",
    "packages-differ": "A package or bill differs between two builds of one commit: no one "
                       "can rebuild the release and check it against its .sha256 files. "
                       "diffoscope's report of the difference is printed above.",
    "checksum-wrong": linked.FINDINGS["checksum-wrong"],
    "time-not-the-releases": "A member of a package carries another time than the release's "
                             "(or SOURCE_DATE_EPOCH's, when given).",
    "release-time-off-its-date": "The release's time is not on its date, as CHANGELOG.md gives "
                                 "it.",
}
# Findings no fixture row makes, and why.
UNPROVEN = {"release-build-fails": "a state of the tree's build, whose own words are given"}


def run(*words, cwd, env=None, umask=None):
    """A step of a build, its output kept; None when it succeeds, else the
    end of what it said."""
    said = subprocess.run(words, cwd=cwd, capture_output=True, text=True, timeout=LIMIT,
                          env=env, preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)
    return None if said.returncode == 0 else "\n".join((said.stdout + said.stderr).splitlines()[-22:])


def made(release):
    """Every file the release's builds made to publish: each package and
    bill of materials, the image and its bills; and the provenance, which
    the signed checksum list covers and no .sha256 of its own."""
    return release.files(), release.provenance()


def check(context):
    said = subprocess.run([str(ROOT / ".ci/lib/committed-tree")], capture_output=True, text=True,
                          check=False)
    if said.returncode != 0:
        return [Finding("tree-not-committed", str(ROOT), " ".join(said.stderr.split())[:300])]
    work = Path(tempfile.mkdtemp(prefix="status-feed-reproducible."))
    keep = context.rebuild_into
    try:
        return [Finding(name, about, said) for name, about, said in
                builds_faults(Path(keep) if keep else work / "one", work)]
    finally:
        subprocess.run(["rm", "-rf", str(work)], check=False)


def differ_faults(first, second, paths):
    """Each of PATHS, made by the build in FIRST, that the build in SECOND
    did not make the same, byte for byte. Names each by its place in FIRST."""
    for path in paths:
        place = str(path.relative_to(first))
        twin = second / place
        if not twin.is_file():
            yield "packages-differ", place, "the second build made none"
        elif path.read_bytes() != twin.read_bytes():
            yield "packages-differ", place, "between two builds of one commit"


def release_time(facts, environ=os.environ):
    """The time every packaged file must carry, and the finding (or None)
    when the release's own time is off its date."""
    try:
        return times.release_epoch(facts, environ), None
    except times.OffItsDate as error:
        return None, ("release-time-off-its-date", str(facts), str(error))


def builds_faults(first_parent, work):
    first = first_parent / "status-feed"
    second = work / "second/build-tree/src"
    first_parent.mkdir(parents=True, exist_ok=True)
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("CXXFLAGS", "SOURCE_DATE_EPOCH")}
    subprocess.run(["git", "clone", "-q", str(ROOT), str(first)], check=True)
    for name, _, _ in presets.targets():
        said = run("cmake", "--preset", name, "-DBUILD_TESTING=OFF", cwd=first, env=environment)
        if said:
            yield "release-build-fails", f"{name}, configured in the first tree", said
            return
    time.sleep(2)
    subprocess.run(["git", "-C", str(first), "-c", "user.name=release-check", "-c",
                    "user.email=release-check@localhost", "commit", "-q", "--allow-empty", "-m",
                    "A later commit"], check=True)
    said = run("packaging/build-packages", cwd=first, env=environment, umask=0o022)
    if said:
        yield "release-build-fails", "the first tree", said
        return
    time.sleep(2)
    second.parent.mkdir(parents=True)
    subprocess.run(["git", "clone", "-q", str(first), str(second)], check=True)
    said = run("packaging/build-packages", cwd=second, env=dict(environment, TZ="Asia/Tokyo"),
               umask=0o002)
    if said:
        yield "release-build-fails", "the second tree", said
        return
    with Release(first / "build") as release:
        files, statement = made(release)
        for fault in differ_faults(first, second, files + [statement]):
            if (second / fault[1]).is_file():
                shown = subprocess.run(["diffoscope", "--text", "-", fault[1], str(second / fault[1])],
                                       cwd=first, capture_output=True, text=True,
                                       timeout=LIMIT).stdout
                print("\n".join(shown.splitlines()[:100]))
            yield fault
        for path in files:
            yield from (("checksum-wrong", path.name, said) for said in checksum_faults(path))
        facts = release.targets[0].folder / "release-facts.txt"
        packages = [path for path in files if not path.name.endswith(".cdx.json")]
        epoch, off = release_time(facts)
        if off:
            yield off
            return
        yield from (("time-not-the-releases", *said.split(": ", 1)) for said in
                    times.faults(epoch, packages))
        # cpack again with SOURCE_DATE_EPOCH: every time is that one.
        repacked = []
        for target in release.targets:
            said = run("cpack", "--preset", target.preset, "-B", str(work / "epoch" / target.preset),
                       cwd=first, env=dict(environment, SOURCE_DATE_EPOCH=str(EPOCH)))
            if said:
                yield "release-build-fails", f"{target.preset}, cpack with SOURCE_DATE_EPOCH", said
            repacked += [work / "epoch" / target.preset / name
                         for name in target.facts.get("packages", "").split()]
        yield from (("time-not-the-releases", *said.split(": ", 1)) for said in
                    times.faults(EPOCH, repacked))
        for path in files + [statement]:
            print(f"  {hashlib.sha256(path.read_bytes()).hexdigest()}  {path.name}")

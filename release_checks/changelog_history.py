"""Holds each released entry of a CHANGELOG.md to its text in its release
commit, found from the branch's own history by packaging/release-commit. Entries are held from 1.5.0
on, whose checklist first said that a released entry is not edited
afterwards; an older entry is held to its text in 1.5.0's release commit.
Names each entry that differs, and the first line that does, as (finding,
what it says). The documents check runs it (faults()).
"""

import subprocess
from pathlib import Path

from release_model import ROOT
from release_model.changelog import entries, number

HELD_FROM = (1, 5, 0)
FINDINGS = {
    "released-entry-unfound": "A released entry of CHANGELOG.md has no release commit on the "
                              "branch (packaging/release-commit), or that commit's CHANGELOG.md "
                              "does not hold it.",
    "released-entry-edited": "A released entry of CHANGELOG.md differs from its text in its "
                             "release commit: what users were told of a release is not edited "
                             "afterwards.",
}


def release_commit(version):
    """The commit that released the version (packaging/release-commit), or
    None with why."""
    found = subprocess.run([str(ROOT / "packaging/release-commit"), version],
                           capture_output=True, text=True)
    return (found.stdout.strip(), None) if found.returncode == 0 else (None, found.stderr.strip())


def faults(changelog):
    now = entries(Path(changelog).read_text(encoding="utf-8"))
    held_from = ".".join(map(str, HELD_FROM))
    for version, text in now.items():
        anchor = version if number(version) >= HELD_FROM else held_from
        commit, why = release_commit(anchor)
        if commit is None:
            yield "released-entry-unfound", f"{version}'s release is not found: {why}"
            continue
        shown = subprocess.run(["git", "show", f"{commit}:CHANGELOG.md"], capture_output=True,
                               text=True)
        then = entries(shown.stdout).get(version) if shown.returncode == 0 else None
        if then is None:
            yield ("released-entry-unfound",
                   f"{version}'s entry is not in {anchor}'s release commit {commit[:12]}")
        elif then != text:
            line = next((a for a, b in zip(text.splitlines() + [""], then.splitlines() + [""])
                         if a != b), "")
            yield ("released-entry-edited",
                   f"{version}'s entry is not as released (commit {commit[:12]}): {line[:80]!r}")

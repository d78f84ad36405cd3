"""Holds each released entry of a CHANGELOG.md to its text in its release
commit, found from the branch's own history by packaging/release-commit.
Entries are held from the first release whose checklist (RELEASING.md, at
its release commit) said that a released entry is not edited afterwards;
an older entry is held to its text in that release's commit. Names each
entry that differs, and the first line that does, as (finding, what it
says). The documents check runs it (faults()).
"""

import subprocess
from pathlib import Path

from release_model import ROOT, release_commit
from release_model.changelog import entries, number, releases

# The checklist's promise, read at each release's commit.
PROMISE = "A released entry is not edited afterwards."
FINDINGS = {
    "released-entry-unfound": "A released entry of CHANGELOG.md has no release commit on the "
                              "branch (packaging/release-commit), or that commit's CHANGELOG.md "
                              "does not hold it.",
    "released-entry-edited": "A released entry of CHANGELOG.md differs from its text in its "
                             "release commit: what users were told of a release is not edited "
                             "afterwards.",
    "promise-unfound": "No release's RELEASING.md, at its release commit, promises that a "
                       "released entry is not edited afterwards: no entry can be held.",
}


def promised_from(text):
    """The first release whose checklist at its commit made the promise."""
    for version, _ in reversed(releases(text)):
        commit, _ = release_commit(version)
        shown = subprocess.run(["git", "show", f"{commit}:doc/RELEASING.md"], cwd=ROOT,
                               capture_output=True, text=True, check=False) if commit else None
        if shown and PROMISE in " ".join(shown.stdout.split()):
            return version
    return None


def faults(changelog):
    text = Path(changelog).read_text(encoding="utf-8")
    now = entries(text)
    held_from = promised_from(text)
    if held_from is None:
        yield "promise-unfound", PROMISE
        return
    for version, entry in now.items():
        anchor = version if number(version) >= number(held_from) else held_from
        commit, why = release_commit(anchor)
        if commit is None:
            yield "released-entry-unfound", f"{version}'s release is not found: {why}"
            continue
        shown = subprocess.run(["git", "show", f"{commit}:CHANGELOG.md"], cwd=ROOT,
                               capture_output=True, text=True, check=False)
        then = entries(shown.stdout).get(version) if shown.returncode == 0 else None
        if then is None:
            yield ("released-entry-unfound",
                   f"{version}'s entry is not in {anchor}'s release commit {commit[:12]}")
        elif then != entry:
            line = next((a for a, b in zip(entry.splitlines() + [""], then.splitlines() + [""])
                         if a != b), "")
            yield ("released-entry-edited",
                   f"{version}'s entry is not as released (commit {commit[:12]}): {line[:80]!r}")

"""The release checks: one module a check, each with a docstring that says
what it holds and why (its first line is what --list shows), FINDINGS
(each finding it can make, by name, with its explanation, written once),
READS (what it reads: "build", the folder of build folders given; or
"release", the release that the reproducible check rebuilt when no folder
is given; or None, when it builds trees of its own) and check(context),
which returns its findings. The runner (__main__) runs them in ORDER.

A finding is named as lintian names its tags (lower case and hyphens),
says what it is about (a file, a package, a target) and what was seen."""

import dataclasses
import functools
import re
from pathlib import Path

from release_model.release import Release

# The checks, in the order a whole run takes them: those of the tree's
# build and those that build their own first, then those of the release.
ORDER = ["man-page", "exe", "configure", "reproducible", "hardening", "documents", "packages",
         "linked", "static-programs", "relink", "debs", "clean-install", "image-layout", "image",
         "pod-security", "provenance", "addresses", "signatures", "windows-manual"]
NAME = re.compile(r"[a-z][a-z0-9]*(-[a-z0-9]+)*")


@dataclasses.dataclass(frozen=True)
class Finding:
    name: str
    about: str
    detail: str = ""

    def __str__(self):
        return f"{self.name} {self.about}" + (f": {self.detail}" if self.detail else "")


def named(name, said):
    """A finding NAME for each thing a look says it saw ("WHERE: WHAT", or
    what alone)."""
    found = []
    for text in said:
        where, _, detail = text.partition(": ")
        found.append(Finding(name, where, detail))
    return found


class Context:
    """What a check is handed: the folder of build folders it reads, a
    folder of its own for what it makes (removed after the run), and the
    release built there, opened on first asking."""

    # Whether the progress lines of its steps are shown.
    shown = True

    def __init__(self, built, work, rebuild_into=None):
        self.built = Path(built)
        self.work = Path(work)
        # Where the reproducible check keeps its first build, for the
        # checks after it; None keeps nothing.
        self.rebuild_into = rebuild_into

    @functools.cached_property
    def release(self):
        return Release(self.built)

    def close(self):
        """Removes what the release unpacked, if it was opened."""
        if "release" in self.__dict__:
            self.release.__exit__(None, None, None)

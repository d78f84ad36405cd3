"""CHANGELOG.md as the checks read it: its released entries, newest first,
each "## VERSION (YYYY-MM-DD)" and its text up to the next heading. (The
build reads it too, in cmake/Changelog.cmake, which refuses one that lies
about its history; the self-test holds the two readings equal.)"""

import re
from pathlib import Path

from release_model import ROOT

HEADING = re.compile(r"^## (\d+\.\d+\.\d+) \((\d{4}-\d{2}-\d{2})\)$", re.MULTILINE)


def text(path=None):
    return Path(path or ROOT / "CHANGELOG.md").read_text(encoding="utf-8")


def releases(changelog):
    """(version, date) of each released entry, newest first."""
    return HEADING.findall(changelog)


def entries(changelog):
    """Each released entry's text, by version: from its heading to the next."""
    parts = re.split(r"^(## .*)$", changelog, flags=re.MULTILINE)
    return {HEADING.match(heading).group(1): (heading + body).strip("\n")
            for heading, body in zip(parts[1::2], parts[2::2]) if HEADING.match(heading)}


def number(version):
    return tuple(int(part) for part in version.split("."))


def previous(version, changelog):
    """The newest released version older than VERSION, or None."""
    older = [each for each, _ in releases(changelog) if number(each) < number(version)]
    return max(older, key=number, default=None)

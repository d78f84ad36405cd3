"""What a release of status-feed is, read once: its targets and what each
promises (CMakePresets.json), each build's facts (release-facts.txt), the
program's texts (src/texts.hpp), and its packages, unpacked once; with the
one reader each file format has here (elf, packages). The release's
scripts (packaging/) and its checks (release_checks/) both read it; it
reads neither. It raises what it cannot read; it never ends the process."""

import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def commit(tree=ROOT):
    """The commit a tree is at, as git has it now (not as it was when the
    build was configured, which a later commit leaves behind); None
    outside a clone."""
    said = subprocess.run(["git", "-C", str(tree), "rev-parse", "--verify", "HEAD"],
                          capture_output=True, text=True, check=False)
    return said.stdout.strip() if said.returncode == 0 else None


def release_commit(version, tree=ROOT):
    """The commit that released VERSION on TREE's branch, as the tree's
    packaging/release-commit finds it, or None with why it found none (a
    shallow clone, a version never released)."""
    found = subprocess.run([str(Path(tree) / "packaging/release-commit"), version],
                           capture_output=True, text=True, timeout=60, check=False)
    return (found.stdout.strip(), None) if found.returncode == 0 else (None, found.stderr.strip())

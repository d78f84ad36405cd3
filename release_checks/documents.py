"""What the documents tell users is what the program and the build do.

What the README, the man page and the .deb's description tell users,
held to what the program and the build do (claims.py): every section
read; each status with its cause; the size of a pass and the pass itself;
the package names, the README's table of them both ways and its paths
into the .tar.gz; every file of the tree the README, HACKING, TESTING and
RELEASING name; and each released entry of CHANGELOG.md as its release
commit has it (changelog_history.py). A user acts on what the documents
say: a status or a name that is not the program's sends them wrong.
"""

from release_checks import Finding, changelog_history, claims
from release_model import ROOT

READS = "release"
FINDINGS = {**claims.FINDINGS, **changelog_history.FINDINGS}


def check(context):
    """The documents' findings, against the first target's program and man
    page and every package of the release."""
    release = context.release
    first = release.targets[0]
    packages = [str(package) for package in release.packages()]
    published = [str(path) for path in release.files() + [release.provenance()] + release.signed()]
    found = claims.faults(ROOT / "README.md", first.folder / "status-feed.1",
                          first.folder / first.facts["program"], packages, published)
    return found + [Finding(name, "CHANGELOG.md", said) for name, said in
                    changelog_history.faults(ROOT / "CHANGELOG.md")]

"""The provenance names every release file at its SHA-256, and the tree's commit.

The release's provenance (NAME-VERSION.provenance.json, beside the build
folders, written by packaging/provenance), read as a verifier reads an
in-toto statement: a v1 statement with a SLSA v1 provenance predicate,
whose subjects are exactly the release files (each package and bill,
the image and its bill, as the build folders' facts name them), each at
its SHA-256, and whose source is the commit of the tree the release
was built in. A statement that misses a file, or names another commit,
tells a user that a file came from where it did not.
"""

import hashlib
import json

from release_checks import Finding

READS = "release"
FINDINGS = {
    "provenance-missing": "The release has no provenance statement beside its build folders, "
                          "or it is not JSON.",
    "provenance-not-slsa": "The provenance is not an in-toto v1 statement of SLSA v1 "
                           "provenance.",
    "provenance-subjects-wrong": "The provenance's subjects are not exactly the release files, "
                                 "each at its SHA-256.",
    "provenance-commit-wrong": "The provenance's source is not the commit of the tree the "
                               "release was built in.",
}
# Findings no fixture row makes, and why.
UNPROVEN = {"provenance-missing": "a state of the release (no statement), not a look"}

STATEMENT = "https://in-toto.io/Statement/v1"
PREDICATE = "https://slsa.dev/provenance/v1"


def statement_faults(where, document, files, commit):
    """A statement against the release files ((name, sha256) in order) and
    the commit."""
    if document.get("_type") != STATEMENT or document.get("predicateType") != PREDICATE:
        yield Finding("provenance-not-slsa", where,
                      f"{document.get('_type')} of {document.get('predicateType')}")
    said = [(subject.get("name"), subject.get("digest", {}).get("sha256"))
            for subject in document.get("subject", [])]
    for name, digest in sorted(set(files) - set(said)):
        yield Finding("provenance-subjects-wrong", where, f"no subject {name} at {digest}")
    for name, digest in sorted(set(said) - set(files)):
        yield Finding("provenance-subjects-wrong", where, f"{name} at {digest} is no release file")
    source = document.get("predicate", {}).get("buildDefinition", {}).get(
        "externalParameters", {}).get("source", {})
    if source.get("digest", {}).get("gitCommit") != commit:
        yield Finding("provenance-commit-wrong", where,
                      f"{source.get('digest', {}).get('gitCommit')}, not {commit}")


def check(context):
    """The release's provenance against its files and the tree."""
    release = context.release
    path = release.provenance()
    try:
        document = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        return [Finding("provenance-missing", path.name, str(error))]
    files = [(each.name, hashlib.sha256(each.read_bytes()).hexdigest())
             for each in release.files()]
    return list(statement_faults(path.name, document, files, release.commit()))

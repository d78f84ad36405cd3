"""A release gives no address in a domain kept for examples.

Every address a release file gives (the packages' contact, the project's
homepage and source, as the notices, bills, provenance and image labels
carry them) must reach the maintainers: none may be in a domain that RFC
2606 and RFC 6761 keep for examples and tests (.example, .invalid, .test,
.localhost, example.com, example.net, example.org), which no one can
register. The tree gives its addresses in CMakeLists.txt (HOMEPAGE_URL)
and cmake/Packaging.cmake (CPACK_PACKAGE_CONTACT); between releases they
may be placeholders, but on the commit that releases a version
(packaging/release-commit) every release file is read, each member of
each package and layer with it, and each such address is a finding.
"""

import re
import tarfile
import zlib

from release_checks import Finding
from release_model import release_commit
from release_model.packages import Deb, Package, PackageError, tar_members

READS = "release"
FINDINGS = {
    "placeholder-address": "A file of the release gives an address (a URL's host or a mail "
                           "address's domain) in a domain kept for examples, which reaches "
                           "no one: on the commit that releases a version, the maintainers' "
                           "own addresses must be in CMakeLists.txt and "
                           "cmake/Packaging.cmake.",
}

# After a URL's "//" or a mail address's "@": a host whose last labels are
# a domain kept for examples, and not followed by a further label.
RESERVED = re.compile(rb"(?://|@)((?:[a-z0-9-]+\.)*(?:[a-z0-9-]+\.(?:example|invalid|test|localhost)"
                      rb"|example\.(?:com|net|org)))(?![a-z0-9-]|\.[a-z0-9])", re.IGNORECASE)
GZIP = b"\x1f\x8b"


def reserved(data):
    """Each address kept for examples in DATA, once, in order."""
    return list(dict.fromkeys(match.decode("ascii", "replace").lower()
                              for match in RESERVED.findall(data)))


def layers(where, data):
    """(where, bytes) of each file of a compressed tar's bytes (a layer
    of the image, or a package within), and of theirs in turn; none for
    bytes that are not one."""
    if data[:2] != GZIP:
        return
    try:
        members = tar_members(data)
    except (tarfile.TarError, OSError, EOFError, zlib.error):
        return
    for member in members:
        if not member.folder:
            yield f"{where}:{member.name}", member.read()
            yield from layers(f"{where}:{member.name}", member.read())


def contents(path):
    """(where, bytes) of a release file and, for a package, of each of its
    members (a .deb's control files among them) and of each compressed
    tar within."""
    yield path.name, path.read_bytes()
    try:
        package = Package.of(path)
    except PackageError:
        return
    members = package.members()
    if isinstance(package, Deb):
        members = tar_members(package.ar_member("control")) + members
    for member in members:
        if not member.folder:
            where = f"{path.name}:{member.name}"
            yield where, member.read()
            yield from layers(where, member.read())


def placeholder_faults(paths):
    """The addresses kept for examples that the files give."""
    for path in paths:
        for where, data in contents(path):
            for address in reserved(data):
                yield Finding("placeholder-address", where, address)


def releases_here(tree, version, commit):
    """Whether COMMIT released VERSION, as the tree's packaging/release-commit
    finds it; a clone that cannot tell (a shallow one) is taken as the
    release, and its addresses held."""
    released, why = release_commit(version, tree)
    return released == commit if released else "shallow" in why


def release_faults(tree, version, commit, files):
    """The addresses kept for examples in FILES, if COMMIT of TREE is the
    one that released VERSION; none otherwise."""
    if not releases_here(tree, version, commit):
        return []
    return list(placeholder_faults(path for path in files if path.is_file()))


def check(context):
    """On the commit that releases its version, every release file against
    the domains kept for examples."""
    release = context.release
    return release_faults(release.built.parent, release.targets[0].facts["version"],
                          release.commit(), release.files() + [release.provenance()])

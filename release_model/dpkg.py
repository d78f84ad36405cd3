"""What this Debian machine says of its packages, read one way for all:
the package that holds a file, a package's fields as dpkg has them, the
Debian release of the machine, and a package's URL (purl) as the bills
give it. The build's readings of its links (packaging/linked.py), the
provenance and the checks that hold them all read it here."""

import functools
import os
import re
import subprocess
from pathlib import Path
from urllib.parse import quote


class DpkgError(Exception):
    pass


# What dpkg says of a file or a package, asked once a process: nothing
# here installs or removes one of the libraries a link takes, and a
# program's libraries are asked of once for its notice and once more for
# each of its bills.
@functools.cache
def owner(path):
    """The Debian package that holds a file, found by the path given or,
    through its symbolic links, the file itself; None if none does."""
    for candidate in dict.fromkeys([str(path), os.path.realpath(path)]):
        found = subprocess.run(["dpkg-query", "--search", candidate], capture_output=True,
                               text=True, check=False)
        if found.returncode == 0:
            return found.stdout.split(": ", 1)[0]
    return None


FIELDS = ("package", "architecture", "version", "source", "source_version")


def package(name):
    """A package as dpkg has it: its name, architecture, version, and its
    source package's name and version (a new dict each time: callers add
    to it)."""
    return dict(zip(FIELDS, shown(name)))


@functools.cache
def shown(name):
    found = subprocess.run(["dpkg-query", "--show", "--showformat",
                            "${Package}\t${Architecture}\t${Version}\t${source:Package}\t"
                            "${source:Version}", name], capture_output=True, text=True,
                           check=False)
    if found.returncode != 0:
        raise DpkgError(f"dpkg knows no package {name}")
    return tuple(found.stdout.split("\t"))


def release():
    """The fields of this machine's /etc/os-release; DpkgError if it is
    not a numbered Debian release."""
    fields = dict(re.findall(r'^([A-Z_]+)="?([^"\n]*)"?$',
                             Path("/etc/os-release").read_text(encoding="utf-8"), re.MULTILINE))
    if fields.get("ID") != "debian" or not fields.get("VERSION_ID"):
        raise DpkgError("this machine is not a numbered Debian release (/etc/os-release)")
    return fields


def purl(c):
    """Debian's package URL of a binary package (as package() gives it):
    its architecture, the Debian release it is of, and its source package
    (with the source's version where the binary's differs, as a binary
    rebuild's does), by which Debian's security data is keyed."""
    upstream = c["source"] if c["source_version"] == c["version"] else \
        f"{c['source']}@{c['source_version']}"
    qualifiers = (f"arch={c['architecture']}&distro=debian-{release()['VERSION_ID']}"
                  f"&upstream={quote(upstream, safe='')}")
    return f"pkg:deb/debian/{c['package']}@{quote(c['version'], safe='')}?{qualifiers}"

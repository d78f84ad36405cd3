#!/usr/bin/python3
"""Checks every ELF file a package ships (a .tar.gz or a .deb), as its
loader reads it: no RPATH or RUNPATH entry, through which a library could
be taken from a folder someone else can write, and a stack that is not
executable (a GNU_STACK program header without E). Names each fault; fails
if there is one, or if the package holds no ELF file at all.

Usage: .ci/checks/packages_elves.py PACKAGE...
"""

import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "lib"))
from elf import readelf, stack_flags  # noqa: E402  (after the path they are found on)
from packages import members  # noqa: E402
from verdict import report  # noqa: E402


def faults_of(path):
    dynamic = readelf(path, "-d")
    for entry in re.findall(r"\((RPATH|RUNPATH)\)\s+.*\[(.*)\]", dynamic):
        yield f"a {entry[0]} entry: {entry[1]}"
    stack = stack_flags(readelf(path, "-l"))
    if stack is None:
        yield "no GNU_STACK program header: the stack is executable"
    elif "E" in stack:
        yield "an executable stack (GNU_STACK " + stack + ")"


def package_faults(package):
    faults = []
    elves = 0
    for _, name, read in members(package):
        data = b"" if name.endswith("/") else read()
        if not data.startswith(b"\x7fELF"):
            continue
        elves += 1
        with tempfile.NamedTemporaryFile() as copy:
            copy.write(data)
            copy.flush()
            faults += [f"{package}: {name}: {fault}" for fault in faults_of(copy.name)]
    if elves == 0:
        faults.append(f"{package}: no ELF file in it")
    return faults


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    faults = []
    for package in sys.argv[1:]:
        try:
            faults += package_faults(package)
        except (OSError, tarfile.TarError, zipfile.BadZipFile,
                subprocess.CalledProcessError) as error:
            faults.append(f"{package}: cannot be read: {error}")
    report(faults)


if __name__ == "__main__":
    main()

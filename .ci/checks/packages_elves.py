#!/usr/bin/python3
"""Checks every ELF file a package ships (a .tar.gz or a .deb), as its
loader reads it: no RPATH or RUNPATH entry, through which a library could
be taken from a folder someone else can write, and a stack that is not
executable (a GNU_STACK program header without E). Names each fault; fails
if there is one, or if the package holds no ELF file at all.

Usage: .ci/checks/packages_elves.py PACKAGE...
"""

import sys
import tarfile
import zipfile
from pathlib import Path

from elftools.common.exceptions import ELFError

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from release_model.elf import Elf, is_elf  # noqa: E402  (after the path they are found on)
from release_model.packages import members  # noqa: E402
from release_model.verdict import report  # noqa: E402


def faults_of(elf):
    for tag, value in elf.dynamic():
        if tag in ("DT_RPATH", "DT_RUNPATH"):
            yield f"a {tag.removeprefix('DT_')} entry: {value}"
    stack = elf.stack()
    if stack is None:
        yield "no GNU_STACK program header: the stack is executable"
    elif "E" in stack:
        yield "an executable stack (GNU_STACK " + stack + ")"


def package_faults(package):
    faults = []
    elves = 0
    for _, name, read in members(package):
        data = b"" if name.endswith("/") else read()
        if not is_elf(data):
            continue
        elves += 1
        faults += [f"{package}: {name}: {fault}" for fault in faults_of(Elf(data, name))]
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
        except (OSError, tarfile.TarError, zipfile.BadZipFile, ELFError) as error:
            faults.append(f"{package}: cannot be read: {error}")
    report(faults)


if __name__ == "__main__":
    main()

"""Checks every ELF file a package ships (a .tar.gz or a .deb), as its
loader reads it: no RPATH or RUNPATH entry, through which a library could
be taken from a folder someone else can write, and a stack that is not
executable (a GNU_STACK program header without E). Names each fault; fails
if there is one, or if the package holds no ELF file at all.

The packages check runs it.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from release_model.elf import Elf, is_elf  # noqa: E402  (after the path they are found on)
from release_model.packages import members  # noqa: E402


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


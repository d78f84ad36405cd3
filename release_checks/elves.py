"""Checks every ELF file a package ships (a .tar.gz or a .deb), as its
loader reads it: no RPATH or RUNPATH entry, through which a library could
be taken from a folder someone else can write, and a stack that is not
executable (a GNU_STACK program header without E). Names each finding,
and a package that holds no ELF file at all. The packages check runs it.
"""

from release_checks import Finding
from release_model.elf import Elf, is_elf
from release_model.packages import Package

FINDINGS = {
    "search-path-in-program": "A shipped ELF file has an RPATH or RUNPATH entry, through which "
                              "a library could be taken from a folder someone else can write.",
    "executable-stack-shipped": "A shipped ELF file has an executable stack, or no GNU_STACK "
                                "header, which leaves it executable.",
    "no-elf-file": "A package that must ship a program holds no ELF file.",
}


def faults_of(elf):
    for tag, value in elf.dynamic():
        if tag in ("DT_RPATH", "DT_RUNPATH"):
            yield "search-path-in-program", f"a {tag.removeprefix('DT_')} entry: {value}"
    stack = elf.stack()
    if stack is None:
        yield "executable-stack-shipped", "no GNU_STACK program header: the stack is executable"
    elif "E" in stack:
        yield "executable-stack-shipped", "an executable stack (GNU_STACK " + stack + ")"


def package_faults(package):
    faults = []
    elves = 0
    reader = Package.of(package)
    for member in reader.members():
        data = member.read()
        if not is_elf(data):
            continue
        elves += 1
        faults += [Finding(finding, f"{reader.path}: {member.name}", said)
                   for finding, said in faults_of(Elf(data, member.name))]
    if elves == 0:
        faults.append(Finding("no-elf-file", str(reader.path)))
    return faults

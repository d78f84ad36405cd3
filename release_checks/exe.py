"""Each .exe is a console program for Windows 6.0 and later, with the release's resources.

Each Windows target's .exe, as its build made it, as Windows reads it:
its headers, imports, code, version resource and manifest (pe_looks.py,
with pefile), against the release's facts; first, the looks on a
manifest that asks for an administrator and on the SEH samples. What a
Windows user's system decides from these (whether it starts as a console
program, with ASLR and DEP, without asking for rights) no emulator shows.
Needs each Windows target's .exe built.
"""

from release_checks import Finding, pe_looks

READS = "build"
FINDINGS = {
    **pe_looks.FINDINGS,
    "exe-not-built": "A target promises a .zip, and its build holds no .exe: build it first.",
    "exe-none": "No target promises a .zip: the release has no Windows program to read.",
}
# Findings no fixture row makes, and why.
UNPROVEN = dict.fromkeys(
    ("exe-none", "exe-not-built"), "a state of the build (no .exe, or none promised), not a look")


def check(context):
    """The faults of every .exe the targets promise, counted against them."""
    release = context.release
    faults, exes = [], 0
    for target in release.targets:
        if "zip" not in target.promise["programs"]:
            continue
        program = target.folder / target.facts["program"]
        if not program.is_file():
            faults.append(Finding("exe-not-built", str(program)))
            continue
        exes += 1
        faults += pe_looks.exe_faults(program, target.facts)
    if not exes and not faults:
        faults.append(Finding("exe-none", "the release"))
    return faults

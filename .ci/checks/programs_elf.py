#!/usr/bin/python3
"""Holds each shipped Linux program to what its target promises
(.ci/lib/promises.py), reading every property where it shows: its kind and
hardening in the shipped file's headers, its code in the unstripped build
of it (once its code is seen to be the shipped code, byte for byte), the
program's own functions from the objects its build compiled, and the one
flag that leaves no mark from the build's compile_commands.json. Names
each fault, with the program and its target; fails if there is one.

Usage: .ci/checks/programs_elf.py PROMISES PROGRAM...
  PROMISES  a JSON file of each target's promise, by preset (as
            .ci/lib/promises.py prints them)
  PROGRAM   PRESET:PACKAGE:SHIPPED:UNSTRIPPED:BUILD:TARGET, where PACKAGE
            is the package kind it ships in ("deb", "tar.gz"), SHIPPED the
            program as the package holds it, UNSTRIPPED the build's, BUILD
            the build folder (its release-facts.txt names the objdump that
            reads its code) and TARGET the CMake target that made it
"""

import json
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "lib"))
from compiles import compiles  # noqa: E402  (after the path they are found on)
from elf import NEEDED, own_functions, readelf, stack_flags  # noqa: E402
from facts import facts  # noqa: E402
from verdict import report  # noqa: E402


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


# What the shipped program's headers say, each listing read once: its ELF
# header, program headers, dynamic section and section headers.
LISTINGS = ("-h", "-l", "-d", "-S")


def section(path, name, sections=None):
    """The bytes of a section of an ELF file, read at its offset (its
    section headers as readelf -S lists them, if already read)."""
    found = re.search(rf"\]\s+{re.escape(name)}\s+\S+\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)\s",
                      sections or readelf(path, "-S"))
    if found is None:
        return None
    with open(path, "rb") as file:
        file.seek(int(found.group(1), 16))
        return file.read(int(found.group(2), 16))


def kind_faults(listed, kind):
    """The program's kind, from its ELF header, program headers and dynamic
    section; stripped, from its section headers."""
    header, segments, dynamic = listed["-h"], listed["-l"], listed["-d"]
    elf_type = re.search(r"Type:\s+(\w+)", header).group(1)
    pie = elf_type == "DYN" and re.search(r"\(FLAGS_1\).*\bPIE\b", dynamic)
    interp = re.search(r"^\s*INTERP\s", segments, re.MULTILINE)
    needed = NEEDED.findall(dynamic)
    if kind in ("pie", "static-pie") and not pie:
        yield f"not position-independent (ELF type {elf_type}, no PIE flag)"
    if kind == "static" and elf_type != "EXEC":
        yield f"not a program at a fixed address (ELF type {elf_type})"
    if kind == "pie" and not interp:
        yield "no INTERP segment: not loaded by the system's loader"
    if kind in ("static-pie", "static"):
        if interp:
            yield "an INTERP segment: it needs a loader"
        if needed:
            yield "NEEDED entries: " + ", ".join(needed)
    if re.search(r"\.symtab|\.debug_", listed["-S"]):
        yield "not stripped"


def header_faults(listed, promised):
    """What the loader reads: RELRO, immediate binding, the stack's mark."""
    segments, dynamic = listed["-l"], listed["-d"]
    if "relro" in promised and not re.search(r"^\s*GNU_RELRO\s", segments, re.MULTILINE):
        yield "no GNU_RELRO segment"
    # A program with no dynamic section has nothing to bind.
    if ("bind-now" in promised and "(NULL)" in dynamic
            and not re.search(r"\(FLAGS\)\s.*BIND_NOW|\(FLAGS_1\)\s.*\bNOW\b", dynamic)):
        yield "no immediate binding (BIND_NOW): RELRO is only partial"
    stack = stack_flags(segments)
    if "stack-not-executable" in promised and (stack is None or "E" in stack):
        yield "an executable stack"


def code(objdump, path, name):
    """The instructions of each function of that name in the program (a
    local name may be several), as objdump reads them whatever the
    processor: mnemonic and operands, whitespace made single spaces, with
    the symbol a branch names."""
    listing = run(objdump, "-d", "--no-show-raw-insn", f"--disassemble={name}", str(path))
    functions = []
    for line in listing.splitlines():
        if re.match(r"^[0-9a-f]+ <.*>:$", line):
            functions.append([])
        elif functions and re.match(r"^\s+[0-9a-f]+:\t", line):
            functions[-1].append(" ".join(line.split("\t", 1)[1].split()))
    return functions


def calls(listing, routine):
    """Whether the instructions name a routine (a pattern) as a branch's
    target. Wherever its processor, objdump names the symbol a branch goes
    to: the routine itself (position-independent code on some processors
    calls the C library's local stub, __stack_chk_fail_local), its PLT entry
    (name@plt) or a linker's stub for it (N.plt_call.name@@VERSION), and,
    where a processor's functions have a second, local entry after their
    first instructions, an offset into it (name+0x8)."""
    return re.search(rf"<(\w+\.plt_call\.)?{routine}(@plt|@@?[\w.]+)?(\+0x[0-9a-f]+)?>",
                     listing) is not None


def code_faults(build, target, listed, shipped, unstripped, promise):
    objdump = facts(build)["objdump"]
    promised = promise.get("hardening", [])
    if section(shipped, ".text", listed["-S"]) != section(unstripped, ".text"):
        yield f"its code is not {unstripped}'s: the program's code cannot be read"
        return
    built = compiles(build, target)
    if not built:
        yield f"{build}/compile_commands.json records no compile of {target}"
        return
    listings = {name: code(objdump, unstripped, name) for name in own_functions(
        [path for path, _ in built])}
    if not any(listings.values()):
        yield f"none of {target}'s own functions is found in {unstripped}"
        return
    everything = "\n".join(line for each in listings.values() for lines in each for line in lines)
    if "stack-protector" in promised and not calls(everything, r"__stack_chk_fail(_local)?"):
        yield "no stack protector: none of its own functions calls __stack_chk_fail"
    if "fortify" in promised and not calls(everything, r"__\w+_chk"):
        yield "no fortified call (__*_chk) in its own functions"
    marks = promise.get("function_entry", [])
    if marks:
        unmarked = sorted(name for name, each in listings.items()
                          if any(not lines or lines[0] not in marks for lines in each))
        if unmarked:
            yield (f"own functions that do not begin with {' or '.join(marks)}: "
                   + ", ".join(unmarked[:5]))
    for path, words in built:
        if "stack-clash-protection" in promised:
            flags = [word for word in words if word.endswith("stack-clash-protection")]
            if not flags or flags[-1] != "-fstack-clash-protection":
                yield f"{path.name} is compiled without -fstack-clash-protection"
        wanted = promise.get("object_properties", [])
        if wanted:
            notes = " ".join(re.findall(r"feature:\s*(.*)", readelf(path, "-n")))
            lacking = [name for name in wanted if not re.search(rf"\b{name}\b", notes)]
            if lacking:
                yield f"{path.name} does not record {', '.join(lacking)}"


def program_faults(promises, program):
    preset, package, shipped, unstripped, build, target = program.split(":")
    promise = promises.get(preset)
    if promise is None:
        return [f"{preset}: no promise for this target"]
    kind = promise.get("programs", {}).get(package)
    if kind is None:
        return [f"{preset}: its promise ships no {package}"]
    shipped, unstripped, build = map(pathlib.Path, (shipped, unstripped, build))
    name = f"{shipped} ({preset}'s {package}, promised {kind})"
    try:
        listed = {option: readelf(shipped, option) for option in LISTINGS}
        faults = list(kind_faults(listed, kind))
        faults += header_faults(listed, promise.get("hardening", []))
        faults += code_faults(build, target, listed, shipped, unstripped, promise)
    except (OSError, ValueError, KeyError, subprocess.CalledProcessError) as error:
        said = getattr(error, "stderr", "") or str(error)
        faults = [f"cannot be read: {said.strip()[:200]}"]
    return [f"{name}: {fault}" for fault in faults]


def main():
    if len(sys.argv) < 3 or any(arg.count(":") != 5 for arg in sys.argv[2:]):
        sys.exit(__doc__)
    promises = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    faults = [fault for program in sys.argv[2:] for fault in program_faults(promises, program)]
    report(faults)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Checks a .tar.gz's program: a static PIE (or, where the target cannot
start one, a static program at a fixed address) that
needs nothing of the system it lands on (no interpreter, no NEEDED entry),
stripped, and hardened as the dynamic program is (full RELRO, a stack that
is not executable); and, in its unstripped build, the stack protector in
main's code and the fortified calls.

Usage: .ci/checks/static_programs_elf.py OBJDUMP KIND PACKAGED UNSTRIPPED
  OBJDUMP  the binutils objdump that reads the program's machine (the
           build's release facts)
  KIND     pie, or fixed where the target's C library cannot start a
           static PIE (the build's static_kind): then a static program at a
           fixed address, with no dynamic section to bind
"""

import re
import subprocess
import sys


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], check=True, capture_output=True,
                          text=True).stdout


KIND = []


def packaged(path):
    want = "DYN" if KIND[0] == "pie" else "EXEC"
    if not re.search(rf"Type:\s+{want} ", readelf("-h", path)):
        yield f"ELF type is not {want}" + (": not position-independent" if want == "DYN" else "")
    segments = readelf("-l", path)
    if re.search(r"^\s*INTERP\s", segments, re.MULTILINE):
        yield "an INTERP segment: it needs a loader"
    if not re.search(r"^\s*GNU_RELRO\s", segments, re.MULTILINE):
        yield "no GNU_RELRO segment"
    stack = re.search(r"^\s*GNU_STACK\s.*\s(R?W?E?)\s+0x\w+$", segments, re.MULTILINE)
    if not stack or "E" in stack.group(1):
        yield "an executable stack"
    dynamic = readelf("-d", path)
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
    if needed:
        yield "NEEDED entries: " + ", ".join(needed)
    if KIND[0] == "pie" and not re.search(r"\(FLAGS\)\s.*BIND_NOW|\(FLAGS_1\)\s.*\bNOW\b",
                                          dynamic):
        yield "no immediate binding (BIND_NOW): RELRO is only partial"
    sections = readelf("-S", path)
    if re.search(r"\.symtab|\.debug_", sections):
        yield "not stripped"


OBJDUMP = []


def function_code(path, name):
    return subprocess.run([*OBJDUMP, "-d", "--no-show-raw-insn", f"--disassemble={name}",
                           path], check=True, capture_output=True, text=True).stdout


def unstripped(path):
    symbols = subprocess.run(["nm", path], check=True, capture_output=True, text=True).stdout
    defined = set(re.findall(r"^\w+ [TtWw] (\S+)$", symbols, re.MULTILINE))
    # Every static link of the C library defines __stack_chk_fail: the
    # protector is seen where it works, in main's own code, which tests its
    # canary and calls the failure routine when it has changed.
    if not re.search(r"\s(call|bl)\s+\w+ <__stack_chk_fail>", function_code(path, "main")):
        yield "no stack protector in main (no call to __stack_chk_fail)"
    # The one formatted write the program makes, fortified.
    if "__fprintf_chk" not in defined:
        yield "no fortified calls (__fprintf_chk)"


def read(path, check):
    """The faults `check` finds in path; what a tool could not read of it,
    as a fault too."""
    try:
        return [f"{path}: {fault}" for fault in check(path)]
    except (OSError, subprocess.CalledProcessError) as error:
        said = getattr(error, "stderr", "") or str(error)
        return [f"{path}: cannot be read: {said.strip()[:200]}"]


def main():
    if len(sys.argv) != 5 or sys.argv[2] not in ("pie", "fixed"):
        sys.exit(__doc__)
    OBJDUMP.append(sys.argv[1])
    KIND.append(sys.argv[2])
    faults = read(sys.argv[3], packaged) + read(sys.argv[4], unstripped)
    for fault in faults:
        print(fault, file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()

"""A program's code as the binutils of its target read it: the one place
where disassembly is read."""

import re
import subprocess


def listing(objdump, path):
    """The whole of a program's code, as objdump disassembles it."""
    return subprocess.run([objdump, "-d", str(path)], check=True, capture_output=True, text=True,
                          timeout=300).stdout


def disassembled(objdump, path, names):
    """The instructions of each named function, by name, as a list of its
    copies (a local name may be several): each instruction as objdump
    prints it whatever the processor, mnemonic and operands with
    whitespace made single spaces, and the symbol a branch names."""
    found = {}
    for name in names:
        listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", f"--disassemble={name}",
                                  str(path)], check=True, capture_output=True, text=True,
                                 timeout=120).stdout
        functions = []
        for line in listing.splitlines():
            if re.match(r"^[0-9a-f]+ <.*>:$", line):
                functions.append([])
            elif functions and re.match(r"^\s+[0-9a-f]+:\t", line):
                functions[-1].append(" ".join(line.split("\t", 1)[1].split()))
        found[name] = functions
    return found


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

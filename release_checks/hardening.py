"""Every shipped program is of the kind and hardening its target promises.

Every program the release ships, held to what its target promises
(CMakePresets.json's package presets): each target making the packages
promised, no more; each Linux program (the .deb's and the .tar.gz's) built
for its processor, of the kind promised and hardened as promised, each
property read where it shows: the shipped file's headers, its code in the
build's unstripped copy (once that is seen to be the shipped code, byte
for byte), the program's own functions and properties from the objects
its build compiled, and the flags that leave no mark of their own kind
from the build's compile_commands.json; no .deb program installing a
handler, blocking a signal or setting a timer of its own (but sigaction,
with which the program as a container's first process stands in for the
defaults); the .exe's stack guard.

Every program the presets promise is read, counted against them: a
package or a program missing is named. The control-flow properties are
read from the program's own objects and its marks from its code: the C
library's start files carry none, so no linked program's note shows
them, whatever the project does.
"""

import re
import subprocess

import pefile
from elftools.common.exceptions import ELFError

from release_checks import Finding
from release_model import pe
from release_model.code import calls, disassembled
from release_model.compiles import compiles
from release_model.elf import PROCESSORS, Elf, own_functions
from release_model.release import PACKAGE_FACT

READS = "release"
FINDINGS = {
    "not-position-independent": "A program promised position-independent is not: its address "
                                "is known to an attacker, whatever ASLR does.",
    "not-fixed-address": "A program promised at a fixed address (a static program where the C "
                         "library cannot start a static PIE) is of another kind.",
    "no-loader": "A program promised to be loaded by the system's loader has no INTERP segment.",
    "needs-loader": "A static program has an INTERP segment: it needs a loader that a system "
                    "may not have.",
    "needs-libraries": "A static program names libraries it needs (NEEDED).",
    "not-stripped": "A shipped program keeps its symbols or debugging sections.",
    "no-relro": "A program has no GNU_RELRO segment: what the loader fills stays writable.",
    "lazy-binding": "A program binds lazily (no BIND_NOW): RELRO is only partial.",
    "executable-stack": "A program's stack is executable, or it has no GNU_STACK header, which "
                        "leaves it executable.",
    "stack-protector-flag": "One of the program's objects is compiled without "
                            "-fstack-protector-strong.",
    "stack-clash-flag": "One of the program's objects is compiled without "
                        "-fstack-clash-protection.",
    "object-properties-missing": "One of the program's objects does not record the "
                                 "control-flow properties its target promises.",
    "code-not-the-builds": "The shipped program's code is not that of the build's unstripped "
                           "copy, so its code cannot be read from it.",
    "compiles-unrecorded": "The build's compile_commands.json records no compile of the "
                           "program: configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON.",
    "functions-not-found": "None of the program's own functions is found in its code.",
    "no-stack-protector-call": "None of the program's own functions calls __stack_chk_fail: "
                               "no stack protector is in its code, whatever the compiles say.",
    "no-fortified-call": "None of the program's own functions makes a fortified call "
                         "(__*_chk): _FORTIFY_SOURCE took no effect.",
    "function-entry-unmarked": "One of the program's own functions does not begin with its "
                               "processor's control-flow mark (endbr64, bti).",
    "wrong-processor": "A program is built for another processor than its target's.",
    "control-flow-claim-wrong": "A shipped program's GNU property notes record control-flow "
                                "marks, where the README tells users that no program has them "
                                "(Debian 12's start files carry none): the README must say so.",
    "dynamic-stack-frame": "One of the program's own functions has a stack frame of a size known "
                           "only at run time (a variable-length array, alloca): the stack "
                           "protector of Debian 12's Arm cross compilers leaves such a frame "
                           "unguarded (CVE-2023-4039).",
    "own-signal-handler": "The .deb's program installs a handler, a mask or a timer of its own, "
                          "where it promises the system's default for every signal.",
    "exe-no-stack-protector": "The .exe has no stack protector runtime.",
    "packages-not-promised": "A target makes other kinds of package than its promise names.",
    "hardening-dropped-without-reason": "A target drops a flag of the hardening every target "
                                        "inherits (hardening_dropped) and gives no reason.",
    "package-kind-unknown": "A target promises a kind of package that no check reads (the "
                            "kinds are the model's: release_model/release.py's PACKAGE_FACT).",
    "program-missing": "A target promises a program that the release does not ship.",
    "no-linux-program": "The release ships no Linux program to read.",
    "program-unreadable": "A shipped program cannot be read as an ELF file, or its build's "
                          "records are missing.",
}
# Findings no fixture row makes, and why.
UNPROVEN = dict.fromkeys(
    ("compiles-unrecorded", "functions-not-found", "no-linux-program", "program-unreadable"),
    "a state of the build that leaves nothing to look at, not a look")

# An instruction that moves the stack pointer down by a register's value,
# as only a frame of dynamic size does, in objdump's words for each
# processor: x86's "sub %rdx,%rsp", Arm's "sub sp, sp, x1" (or r3).
DYNAMIC_FRAME = re.compile(r"^sub[lq]? %[re]?\w+,%[re]sp$|^sub(\.w)? sp, sp, [xr]\d+\b")

# What a program installing a handler, a mask or a timer of its own calls.
OWN_SIGNALS = {"signal", "sigprocmask", "pthread_sigmask", "sigset", "sighold", "sigignore",
               "sigblock", "sigsetmask", "bsd_signal", "__sysv_signal", "signalfd", "alarm",
               "ualarm", "setitimer", "timer_create", "timerfd_create"}


def kind_faults(elf, kind):
    """The program's kind, from its header, program headers and dynamic
    section; stripped, from its sections."""
    interp = elf.has_segment("PT_INTERP")
    if kind in ("pie", "static-pie") and not elf.pie:
        yield "not-position-independent", f"not position-independent (ELF type {elf.type}, no PIE flag)"
    if kind == "static" and elf.type != "EXEC":
        yield "not-fixed-address", f"not a program at a fixed address (ELF type {elf.type})"
    if kind == "pie" and not interp:
        yield "no-loader", "no INTERP segment: not loaded by the system's loader"
    if kind in ("static-pie", "static"):
        if interp:
            yield "needs-loader", "an INTERP segment: it needs a loader"
        if elf.needed():
            yield "needs-libraries", "NEEDED entries: " + ", ".join(elf.needed())
    if any(name == ".symtab" or name.startswith(".debug_") for name in elf.section_names()):
        yield "not-stripped", "not stripped"


def header_faults(elf, promised):
    """What the loader reads: RELRO, immediate binding, the stack's mark."""
    if "relro" in promised and not elf.has_segment("PT_GNU_RELRO"):
        yield "no-relro", "no GNU_RELRO segment"
    # A program with no dynamic section has nothing to bind.
    if "bind-now" in promised and elf.dynamic() and not elf.binds_now:
        yield "lazy-binding", "no immediate binding (BIND_NOW): RELRO is only partial"
    stack = elf.stack()
    if "stack-not-executable" in promised and (stack is None or "E" in stack):
        yield "executable-stack", "an executable stack"


def last_flag(words, pattern):
    """The last of a compile's words that match a pattern: the one that
    holds."""
    found = [word for word in words if re.fullmatch(pattern, word)]
    return found[-1] if found else None


def compile_faults(built, promise):
    """Each object's compile, for what leaves no mark of its kind in the
    code, and the properties each object records."""
    promised = promise.get("hardening", [])
    for path, words in built:
        if "stack-protector-strong" in promised:
            flag = last_flag(words, r"-f(no-)?stack-protector(-\w+)?")
            if flag != "-fstack-protector-strong":
                yield ("stack-protector-flag", f"{path.name} is compiled with "
                       f"{flag or 'no stack protector flag'}, not -fstack-protector-strong")
        if "stack-clash-protection" in promised:
            if last_flag(words, r"-f(no-)?stack-clash-protection") != "-fstack-clash-protection":
                yield "stack-clash-flag", f"{path.name} is compiled without -fstack-clash-protection"
        wanted = promise.get("object_properties", [])
        lacking = sorted(set(wanted) - Elf(path).features())
        if lacking:
            yield "object-properties-missing", f"{path.name} does not record {', '.join(lacking)}"


def code_faults(program, shipped):
    target, promise = program.target, program.target.promise
    promised = promise.get("hardening", [])
    unstripped = Elf(program.unstripped)
    if shipped.section(".text") != unstripped.section(".text"):
        yield "code-not-the-builds", f"its code is not {program.unstripped}'s"
        return
    built = compiles(target.folder, program.cmake_target)
    if not built:
        yield ("compiles-unrecorded",
               f"{target.folder}/compile_commands.json: no compile of {program.cmake_target}")
        return
    yield from compile_faults(built, promise)
    listings = disassembled(target.facts["objdump"], program.unstripped,
                            own_functions(path for path, _ in built))
    if not any(listings.values()):
        yield ("functions-not-found",
               f"none of {program.cmake_target}'s own functions is in {program.unstripped}")
        return
    everything = "\n".join(line for each in listings.values() for lines in each for line in lines)
    if "stack-protector-strong" in promised and not calls(everything, r"__stack_chk_fail(_local)?"):
        yield "no-stack-protector-call", "none of its own functions calls __stack_chk_fail"
    if "fortify" in promised and not calls(everything, r"__\w+_chk"):
        yield "no-fortified-call", "no fortified call (__*_chk) in its own functions"
    dynamic = sorted(name for name, each in listings.items()
                     if any(DYNAMIC_FRAME.search(line) for lines in each for line in lines))
    if dynamic:
        yield "dynamic-stack-frame", "own functions that move the stack pointer by a size " \
                                     "known only at run time: " + ", ".join(dynamic[:5])
    marks = promise.get("function_entry", [])
    if marks:
        unmarked = sorted(name for name, each in listings.items()
                          if any(not lines or lines[0] not in marks for lines in each))
        if unmarked:
            yield ("function-entry-unmarked", f"own functions that do not begin with "
                   f"{' or '.join(marks)}: " + ", ".join(unmarked[:5]))


def control_flow_claim_faults(elf):
    """What the README says of every Linux program: the link leaves out
    the control-flow marks, which the start files lack."""
    marks = sorted(elf.features() & {"IBT", "SHSTK", "BTI"})
    if marks:
        yield ("control-flow-claim-wrong",
               f"its notes record {', '.join(marks)}, which the README says no program has")


def program_faults(program):
    """Every fault of one shipped Linux program."""
    promise = program.target.promise
    shipped = Elf(program.shipped)
    processors = PROCESSORS.get(shipped.machine, set())
    if promise.get("processor") not in processors:
        yield ("wrong-processor",
               f"built for {shipped.machine}, where its promise is {promise.get('processor')}")
    yield from kind_faults(shipped, program.promised)
    yield from header_faults(shipped, promise.get("hardening", []))
    yield from control_flow_claim_faults(shipped)
    if program.kind == "deb":
        own = sorted(OWN_SIGNALS & set(shipped.imports()))
        if own:
            yield "own-signal-handler", "installs a handler, a mask or a timer of its own: " + ", ".join(own)
    yield from code_faults(program, shipped)


def exe_faults(target):
    """The compiler's stack protector runtime in the .exe, which seeds its
    guard from the system's random numbers (its CryptGenRandom import is
    the exe check's): read from the build's unstripped copy."""
    program = target.folder / target.facts["program"]
    if "___stack_chk_guard" not in pe.symbols(pefile.PE(str(program), fast_load=True)):
        yield "exe-no-stack-protector", f"{program} has no stack protector"


def check(context):
    """The faults of every program the release ships, as its targets
    promise."""
    release = context.release
    faults = []
    for target in release.targets:
        for flag, reason in sorted(target.promise.get("hardening_dropped", {}).items()):
            if not reason.strip():
                faults.append(Finding("hardening-dropped-without-reason", target.preset, flag))
            else:
                print(f"hardening: {target.preset} does without {flag}: {reason}")
        promised = sorted(target.promise["programs"])
        for kind in sorted(set(promised) - set(PACKAGE_FACT)):
            faults.append(Finding("package-kind-unknown", target.preset, kind))
        if target.made() != promised:
            faults.append(Finding("packages-not-promised", target.preset,
                                  f"makes {' '.join(target.made())}, promises {' '.join(promised)}"))
        if "zip" in promised and "stack-protector-strong" in target.promise.get("hardening", []):
            faults += [Finding(name, target.preset, said) for name, said in exe_faults(target)]
    read = 0
    for target, kind, program in release.linux_programs():
        if program is None:
            faults.append(Finding("program-missing", target.preset, f"its {kind} program"))
            continue
        try:
            faults += [Finding(name, str(program), said) for name, said in program_faults(program)]
        except (OSError, ELFError, KeyError, subprocess.SubprocessError) as error:
            said = getattr(error, "stderr", "") or str(error)
            faults.append(Finding("program-unreadable", str(program), str(said).strip()[:200]))
        read += 1
    if read == 0:
        faults.append(Finding("no-linux-program", "the release"))
    return faults

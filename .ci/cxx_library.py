#!/usr/bin/python3
"""Checks that programs are built against clang's C++ library, libc++, as
the clang-libc++ preset builds them: a dynamic program needs libc++ and
not GNU's libstdc++; a static one holds libc++'s code (its std::__1
names) and none of GNU's (std::__cxx11). A toolchain file that lost its
-stdlib=libc++ builds against GNU's library, and its suite would pass.

Usage: .ci/cxx_library.py PROGRAM...
"""

import sys

from release_model.elf import Elf, needed as needed_by


def faults(path):
    needed = needed_by(path)
    if needed:
        if not any(name.startswith("libc++.so") for name in needed):
            yield f"{path}: needs no libc++ (it needs {', '.join(needed)})"
        if any(name.startswith("libstdc++.so") for name in needed):
            yield f"{path}: needs GNU's libstdc++"
        return
    # The names as the compiler mangles them: std::__1 is "St3__1",
    # std::__cxx11 "St7__cxx11".
    names = [symbol.name for symbol in Elf(path).symbols()]
    if not any("St3__1" in name for name in names):
        yield f"{path}: a static program with none of libc++'s code in it"
    if any("St7__cxx11" in name for name in names):
        yield f"{path}: a static program with GNU's libstdc++ in it"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    found = [fault for path in sys.argv[1:] for fault in faults(path)]
    sys.exit("\n".join(found) or None)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Checks that programs are built with AddressSanitizer and
UndefinedBehaviorSanitizer: each needs both runtimes, as the sanitize
preset builds the program and the test drivers. A preset whose switch is
lost (misspelt, say) builds none, and its suite would pass unsanitized.

Usage: .ci/sanitizer_runtimes.py PROGRAM...
"""

import sys

from release_model.elf import needed as needed_by

RUNTIMES = ("libasan.so", "libubsan.so")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    faults = []
    for path in sys.argv[1:]:
        needed = needed_by(path)
        for runtime in RUNTIMES:
            if not any(name.startswith(runtime) for name in needed):
                faults.append(f"{path}: not sanitized (no {runtime} among {', '.join(needed)})")
    sys.exit("\n".join(faults) or None)


if __name__ == "__main__":
    main()

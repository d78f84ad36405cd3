"""How a check's reader ends: with each fault it found on standard error,
one a line, and its status."""

import sys


def report(faults, at_most=None):
    """Writes the faults (the first `at_most`, if given) to standard error,
    and exits 1 if there is one, else 0."""
    for fault in faults[:at_most]:
        print(fault, file=sys.stderr)
    sys.exit(1 if faults else 0)

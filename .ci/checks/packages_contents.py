#!/usr/bin/python3
"""Lists what a package holds, one "MODE PATH" line a member, sorted, with
folders ending in "/": a .tar.gz, a .zip or a .deb (its data.tar.gz). With
--extract NAME, writes the bytes of the one file of that name instead.

Usage: .ci/checks/packages_contents.py [--extract NAME] PACKAGE
"""

import sys

from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from release_model.packages import file_named, members  # noqa: E402  (after the path it is found on)


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == "--extract":
        sys.stdout.buffer.write(file_named(args[2], args[1]))
    elif len(args) == 1:
        for mode, name, _ in sorted(members(args[0]), key=lambda member: member[1]):
            print(f"{mode:04o} {name}")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

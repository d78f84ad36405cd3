#!/usr/bin/python3
"""Reads how a build compiled a target's own sources from what it records
for tools, compile_commands.json (CMAKE_EXPORT_COMPILE_COMMANDS), which
every generator writes alike.

Usage: .ci/lib/compiles.py BUILD TARGET   every word of the target's
                                           compiles, one a line
"""

import json
import pathlib
import shlex
import sys


def compiles(build, target):
    """Each compile of the target's own sources: (object file, its words)."""
    path = pathlib.Path(build) / "compile_commands.json"
    entries = json.loads(path.read_text(encoding="utf-8"))
    found = []
    for entry in entries:
        words = entry.get("arguments") or shlex.split(entry["command"])
        output = entry.get("output") or words[words.index("-o") + 1]
        if f"CMakeFiles/{target}.dir/" in output:
            found.append((pathlib.Path(entry["directory"]) / output, words))
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        built = compiles(*sys.argv[1:])
    except OSError as error:
        sys.exit(f"{error.filename}: {error.strerror}: configure with "
                 "CMAKE_EXPORT_COMPILE_COMMANDS=ON")
    if not built:
        sys.exit(f"{sys.argv[1]}/compile_commands.json records no compile of {sys.argv[2]}")
    for _, words in built:
        print("\n".join(words))


if __name__ == "__main__":
    main()

"""Reads how a build compiled a target's own sources from what it records
for tools, compile_commands.json (CMAKE_EXPORT_COMPILE_COMMANDS), which
every generator writes alike."""

import json
import pathlib
import shlex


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

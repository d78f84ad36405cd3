#!/usr/bin/python3
"""Reads what the release promises of each target, as its maintainers wrote
it by hand in CMakePresets.json: each package preset's vendor field
"status-feed/release", which CMake leaves alone. Nothing the build does
changes it: the release checks hold the build and its binaries to it.

- processor: the target's, as CMake names it (the build's facts say what
  it built for);
- programs: each package's file kind ("deb", "tar.gz", "zip") and what its
  program is: "pie" (position-independent, loaded by the system's loader),
  "static-pie" (position-independent, needing nothing of the system),
  "static" (at a fixed address, needing nothing of the system: where the
  C library cannot start a static PIE), "pe" (a Windows program);
- hardening: what every program shipped shows (programs_elf.py reads each);
- function_entry: the instructions, one of which begins each of the
  program's own functions: the processor's control-flow marks;
- object_properties: the control-flow properties each of the program's
  own object files records.

Usage: .ci/lib/promises.py           every package preset's, as JSON
       .ci/lib/promises.py PRESET KEY  one, lists space-separated (a key
                                       of programs as programs.tar.gz)
"""

import json
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIELD = "status-feed/release"


def promises():
    """The promise of each package preset, by name; exits naming a package
    preset that has none."""
    data = json.loads((ROOT / "CMakePresets.json").read_text(encoding="utf-8"))
    found = {}
    for preset in data["packagePresets"]:
        promise = preset.get("vendor", {}).get(FIELD)
        if not isinstance(promise, dict) or not promise.get("programs"):
            sys.exit(f"CMakePresets.json: the package preset {preset['name']} promises nothing: "
                     f'give it a vendor field "{FIELD}" naming its programs')
        found[preset["name"]] = promise
    return found


def main():
    if len(sys.argv) == 1:
        print(json.dumps(promises(), indent=1))
    elif len(sys.argv) == 3:
        key, _, package = sys.argv[2].partition(".")
        value = promises().get(sys.argv[1], {}).get(key, "")
        if package:
            value = value.get(package, "") if isinstance(value, dict) else ""
        if isinstance(value, dict):
            value = " ".join(f"{key}={kind}" for key, kind in value.items())
        elif isinstance(value, list):
            value = " ".join(value)
        print(value)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Names the release's builds as CMakePresets.json has them: each package
preset, with the build folder of its configure preset (its binaryDir,
through the presets it inherits), relative to the source tree. One line
each: "PRESET FOLDER".

Usage: .ci/lib/release_builds.py
"""

import json
import pathlib
import sys

from presets import inherited

ROOT = pathlib.Path(__file__).resolve().parents[2]


def main():
    if len(sys.argv) != 1:
        sys.exit(__doc__)
    data = json.loads((ROOT / "CMakePresets.json").read_text(encoding="utf-8"))
    configure = {preset["name"]: preset for preset in data["configurePresets"]}
    for package in data["packagePresets"]:
        folder = inherited(configure, package["configurePreset"],
                           lambda preset: preset.get("binaryDir"))
        if folder is None or not folder.startswith("${sourceDir}/"):
            sys.exit(f"the package preset {package['name']} builds in no folder of the tree")
        print(package["name"], folder.removeprefix("${sourceDir}/"))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Every test preset of CMakePresets.json, through the presets it
inherits, fails a run that finds no test (execution.noTestsAction
"error"): a suite whose cases were never listed (an emulator missing, a
driver not built) must not pass. Every workflow's test step is one of
them. Names each preset that does not.

Usage: .ci/presets_fail_empty.py [PRESETS_JSON]
"""

import json
import sys
from pathlib import Path

from release_model import ROOT
from release_model.presets import inherited


def no_tests_action(presets, name):
    return inherited(presets, name, lambda preset: preset.get("execution", {}).get("noTestsAction"))


def faults(data):
    presets = {preset["name"]: preset for preset in data.get("testPresets", [])}
    for name, preset in presets.items():
        if not preset.get("hidden") and no_tests_action(presets, name) != "error":
            yield f"test preset {name} passes a run that finds no test (noTestsAction)"
    for workflow in data.get("workflowPresets", []):
        tests = [step["name"] for step in workflow["steps"] if step["type"] == "test"]
        if not tests:
            yield f"workflow {workflow['name']} runs no test preset"


def main():
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "CMakePresets.json"
    data = json.loads(path.read_text(encoding="utf-8"))
    # The look must fail on the same presets without the setting.
    bare = json.loads(json.dumps(data))
    for preset in bare.get("testPresets", []):
        preset.get("execution", {}).pop("noTestsAction", None)
    if not list(faults(bare)):
        sys.exit("presets_fail_empty.py passes test presets without noTestsAction")
    found = list(faults(data))
    sys.exit("\n".join(found) or None)


if __name__ == "__main__":
    main()

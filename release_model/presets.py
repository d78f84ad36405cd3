"""The release's targets as CMakePresets.json has them: each package
preset that is not hidden, with the build folder of its configure preset,
and what its maintainers promise of it by hand in its vendor field
"status-feed/release", which CMake leaves alone. A promise shared by
targets is written once, in a hidden package preset they inherit; a key a
preset gives itself replaces the inherited one.

- processor: the target's, as CMake names it;
- programs: each package's file kind ("deb", "tar.gz", "zip") and what its
  program is: "pie" (position-independent, loaded by the system's loader),
  "static-pie" (position-independent, needing nothing of the system),
  "static" (at a fixed address, needing nothing of the system: where the
  C library cannot start a static PIE), "pe" (a Windows program);
- hardening: what every program shipped shows; a preset's own adds to what
  it inherits, and "hardening_dropped" takes a flag away only with the
  reason, which the hardening check prints;
- function_entry: the instructions, one of which begins each of the
  program's own functions: the processor's control-flow marks;
- object_properties: the control-flow properties each of the program's
  own object files records.
"""

import json

from release_model import ROOT

FIELD = "status-feed/release"


class PresetError(Exception):
    pass


def load():
    return json.loads((ROOT / "CMakePresets.json").read_text(encoding="utf-8"))


def inherited(presets, name, value):
    """value(preset) for the preset `name` of `presets` (a dict by name), or
    for the first preset it inherits that gives one, as CMake reads a
    field: its own, else its parents' in order, depth first. None if none
    does."""
    preset = presets[name]
    own = value(preset)
    if own is not None:
        return own
    for parent in parents(preset):
        found = inherited(presets, parent, value)
        if found is not None:
            return found
    return None


def parents(preset):
    named = preset.get("inherits", [])
    return [named] if isinstance(named, str) else named


def promise(presets, name):
    """The promise of a package preset: its parents', each key replaced by
    its own, but hardening, which it adds to, and takes from only with a
    reason (hardening_dropped, the reasons of its parents' and its own)."""
    merged = {}
    for parent in reversed(parents(presets[name])):
        merged.update(promise(presets, parent))
    own = presets[name].get("vendor", {}).get(FIELD, {})
    hardening = merged.get("hardening", []) + [flag for flag in own.get("hardening", [])
                                               if flag not in merged.get("hardening", [])]
    dropped = dict(merged.get("hardening_dropped", {}), **own.get("hardening_dropped", {}))
    merged.update(own)
    merged["hardening"] = [flag for flag in hardening if flag not in dropped]
    merged["hardening_dropped"] = dropped
    return merged


def targets(data=None):
    """Each package preset that is not hidden, in order: (name, its build
    folder relative to the tree, its promise)."""
    data = data or load()
    configure = {preset["name"]: preset for preset in data["configurePresets"]}
    packages = {preset["name"]: preset for preset in data["packagePresets"]}
    found = []
    for name, preset in packages.items():
        if preset.get("hidden"):
            continue
        configure_preset = inherited(packages, name, lambda each: each.get("configurePreset"))
        folder = configure_preset and inherited(configure, configure_preset,
                                                lambda each: each.get("binaryDir"))
        if folder is None or not folder.startswith("${sourceDir}/"):
            raise PresetError(f"the package preset {name} builds in no folder of the tree")
        held = promise(packages, name)
        if not held.get("programs"):
            raise PresetError(f"CMakePresets.json: the package preset {name} promises nothing: "
                              f'give it a vendor field "{FIELD}" naming its programs')
        found.append((name, folder.removeprefix("${sourceDir}/"), held))
    return found

"""Reads a field of CMakePresets.json as CMake does: a preset's own value,
else the first that the presets it inherits give, in order, depth first."""


def inherited(presets, name, value):
    """value(preset) for the preset `name` of `presets` (a dict by name), or
    for the first preset it inherits that gives one; None if none does."""
    preset = presets[name]
    own = value(preset)
    if own is not None:
        return own
    parents = preset.get("inherits", [])
    for parent in [parents] if isinstance(parents, str) else parents:
        found = inherited(presets, parent, value)
        if found is not None:
            return found
    return None

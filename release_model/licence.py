"""The program's own licence, as the tree's LICENSE gives it: its title,
and the names SPDX and Debian give that licence."""

from release_model import ROOT

# LICENSE's title, and the licence's SPDX identifier and Debian name.
NAMES = {"MIT License": ("MIT", "Expat")}


class LicenceError(Exception):
    pass


def title(path=ROOT / "LICENSE"):
    return path.read_text(encoding="utf-8").splitlines()[0].strip()


def spdx(path=ROOT / "LICENSE"):
    """The SPDX identifier of LICENSE's licence."""
    found = NAMES.get(title(path))
    if found is None:
        raise LicenceError(f"LICENSE is the {title(path)!r}, whose names release_model/licence.py "
                           "does not know")
    return found[0]

"""A release as its builds made it: each target (a package preset), its
build folder in the folder of build folders it was built in, what it
promises, its build's facts, and the packages it made, each unpacked once
on first asking."""

import functools
import shutil
import tempfile
from pathlib import Path

from release_model import commit, presets
from release_model.facts import facts
from release_model.packages import Package

# Where each kind of package holds the program, below what it unpacks to.
PROGRAM_IN = {"deb": "usr/bin/status-feed", "tar.gz": "{top_folder}/bin/status-feed"}
# The fact naming each kind of package a build made.
PACKAGE_FACT = {"deb": "deb", "tar.gz": "archive", "zip": "zip"}


class Target:
    """One package preset's build."""

    def __init__(self, preset, folder, promise):
        self.preset = preset
        self.folder = Path(folder)
        self.promise = promise

    @functools.cached_property
    def facts(self):
        return facts(self.folder)

    def package(self, kind):
        """The package of a kind ("deb", "tar.gz", "zip") the build made,
        or None."""
        name = self.facts.get(PACKAGE_FACT[kind])
        return self.folder / name if name else None

    def relink_kit(self):
        """Its static program's relink kit, or None where it has none."""
        name = self.facts.get("relink_kit")
        return self.folder / name if name else None

    def made(self):
        """The kinds of package the build made."""
        return sorted(kind for kind in PACKAGE_FACT if self.package(kind))

    def bills(self):
        """Each package the build made, with its bill of materials: the
        facts name them in the same order."""
        return bills_of(self.folder, self.facts)

    def unstripped(self, kind):
        """The build's own program for a package kind, with its symbols,
        and the CMake target that made it: the .tar.gz's is the static
        one where the build made one."""
        static = self.facts.get("static_program") if kind == "tar.gz" else None
        name = static or self.facts["program"]
        return self.folder / name, static or "status-feed"


class Program:
    """A program as a package ships it, with the build's own copy."""

    def __init__(self, target, kind, shipped):
        self.target = target
        self.kind = kind
        self.shipped = shipped
        self.unstripped, self.cmake_target = target.unstripped(kind)
        self.promised = target.promise["programs"][kind]

    def __str__(self):
        return f"{self.shipped} ({self.target.preset}'s {self.kind}, promised {self.promised})"


def bills_of(folder, facts_of):
    packages = facts_of.get("packages", "").split()
    bills = facts_of.get("sboms", "").split()
    return [(folder / package, folder / bill) for package, bill in zip(packages, bills)]


class Image:
    """The container image, made from the .tar.gzs' programs in its own
    folder of the folder of build folders."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.facts = facts(self.folder)
        self.file = self.folder / self.facts["image"]

    def bills(self):
        """The image and each platform's bill."""
        return [(self.file, self.folder / bill) for bill in self.facts.get("sboms", "").split()]


class Release:
    """The release built in BUILT (the folder of the build folders), for
    the targets given (each package preset's name, folder and promise:
    CMakePresets.json's, unless a fixture gives its own). Use it in a
    with block: what it unpacks is removed at its end."""

    def __init__(self, built, targets=None):
        self.built = Path(built).resolve()
        listed = presets.targets() if targets is None else targets
        self.targets = [Target(name, self.built / Path(folder).name, promise)
                        for name, folder, promise in listed]
        self.work = Path(tempfile.mkdtemp(prefix="status-feed-release-model."))
        self._image = None
        self.opened = {}
        self.read = {}

    def __enter__(self):
        return self

    def __exit__(self, *_):
        shutil.rmtree(self.work, ignore_errors=True)

    @property
    def image(self):
        """The container image, read on first asking."""
        if self._image is None:
            self._image = Image(self.built / "image")
        return self._image

    def packages(self):
        """Every package the release ships, the image last."""
        return [target.package(kind) for target in self.targets for kind in target.made()] + \
            [self.image.file]

    def files(self):
        """Every file the release publishes: each target's packages and
        their bills and its relink kit, then the image and its bills, as
        their folders' release-facts.txt name them."""
        found = []
        for target in self.targets:
            found += [path for pair in target.bills() for path in pair]
            found += [target.relink_kit()] if target.relink_kit() else []
        return found + [self.image.file] + [bill for _, bill in self.image.bills()]

    def commit(self):
        """The commit of the tree the release was built in (its build
        folders' parent), which a release names as its source."""
        return commit(self.built.parent)

    def signed(self):
        """What signing the release adds beside its build folders
        (packaging/sign-release): the checksum list, its signature, the
        provenance's signature, and the public key that verifies them."""
        stem = f"{self.targets[0].facts['name']}-{self.targets[0].facts['version']}"
        return [self.built / name for name in (f"{stem}.sha256", f"{stem}.sha256.sig",
                                               f"{stem}.provenance.json.sig",
                                               "status-feed-release-key.pgp")]

    def provenance(self):
        """The release's provenance statement, beside the build folders."""
        return self.built / f"{self.targets[0].facts['name']}-{self.targets[0].facts['version']}" \
                            ".provenance.json"

    def package(self, path):
        """A package's reader, made once."""
        path = Path(path)
        if path not in self.read:
            self.read[path] = Package.of(path)
        return self.read[path]

    def unpacked(self, package):
        """The folder a package is unpacked in, unpacking it the first time."""
        package = Path(package)
        if package not in self.opened:
            self.opened[package] = self.package(package).unpack(self.work / str(len(self.opened)))
        return self.opened[package]

    def linux_programs(self):
        """(target, package kind) of each Linux program the targets promise,
        and the Program the release ships for it, or None where the
        package or its program is missing."""
        for target in self.targets:
            for kind in target.promise["programs"]:
                if kind not in PROGRAM_IN:
                    continue
                package = target.package(kind)
                shipped = None
                if package is not None and package.is_file():
                    where = PROGRAM_IN[kind].format(top_folder=target.facts.get("top_folder", ""))
                    path = self.unpacked(package) / where
                    shipped = Program(target, kind, path) if path.is_file() else None
                yield target, kind, shipped

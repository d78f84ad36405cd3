#!/usr/bin/python3
"""Holds what each package says is linked into its program to the link
itself: the linker's map of each program (TARGET.map in its build folder)
read here into the Debian packages whose files it took, against the
libraries that the archive's NOTICE names and the components of each
bill of materials (the package's and the image's), with the version dpkg
has of each, and each bill's hash of the package it describes.

Usage: .ci/checks/linked.py BUILD=ARCHIVE_NOTICE... -- SBOM=PACKAGE=BUILD...
  BUILD           a release build folder (its maps)
  ARCHIVE_NOTICE  the NOTICE its .tar.gz or .zip carries, unpacked
  SBOM            a bill of materials; PACKAGE the file it describes;
                  BUILD the build folders of the programs in it (":"
                  between several, for the image)
"""

import hashlib
import json
import os
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from release_model.facts import facts  # noqa: E402  (after the path it is found on)
from release_model.verdict import report  # noqa: E402

NOTICE_LIBRARY = re.compile(r"^[^\n:]+: Debian's (\S+) (\S+) \((\S+)\)$", re.MULTILINE)


def taken(map_path):
    """The files whose code ld copied into the program, by its map: the
    archives it says it took a member of, and the objects it loaded that
    are not the build's own (given relative to the build folder)."""
    text = Path(map_path).read_text(encoding="utf-8")
    files = set(re.findall(r"^(/[^\s()]+\.a)\(", text, re.MULTILINE))
    files |= {path for path in re.findall(r"^LOAD (/\S+\.o)$", text, re.MULTILINE)}
    return {os.path.normpath(path) for path in files}


def package_of(path):
    """The package holding a file, as NAME:ARCHITECTURE, and its version,
    as dpkg has them."""
    for candidate in dict.fromkeys([path, os.path.realpath(path)]):
        found = subprocess.run(["dpkg-query", "--search", candidate], capture_output=True,
                               text=True)
        if found.returncode == 0:
            shown = subprocess.run(
                ["dpkg-query", "--show", "--showformat", "${Package}:${Architecture}\t${Version}",
                 found.stdout.split(": ", 1)[0]], capture_output=True, text=True).stdout
            return tuple(shown.split("\t", 1))
    return f"(no package: {path})", ""


def linked(build, program):
    """The Debian packages the link of a program took files from, with
    dpkg's version of each."""
    return dict(map(package_of, taken(Path(build) / f"{program}.map")))


def program_of(build, kind):
    fact = facts(Path(build))
    return fact["static_program"] if kind != "deb" and fact.get("static_program") else \
        Path(fact["program"]).stem


def compare(what, said, link):
    for name in sorted(set(link) - set(said)):
        yield f"{what} does not name {name} {link[name]}, which the link took"
    for name in sorted(set(said) - set(link)):
        yield f"{what} names {name}, which the link did not take"
    for name in sorted(set(said) & set(link)):
        if said[name] != link[name]:
            yield f"{what} gives {name} as {said[name]}, where the link took {link[name]}"


def notice_faults(build, notice):
    said = {f"{name}:{arch}": ver for name, ver, arch in
            NOTICE_LIBRARY.findall(Path(notice).read_text(encoding="utf-8"))}
    kind = "zip" if facts(Path(build)).get("zip") else "tar.gz"
    yield from compare(f"{Path(build).name}'s NOTICE", said, linked(build, program_of(build, kind)))


def architecture(component):
    found = re.search(r"[?&]arch=([^&]+)", str(component.get("purl", "")))
    return found.group(1) if found else "(none)"


def sbom_faults(sbom, package, builds):
    document = json.loads(Path(sbom).read_text(encoding="utf-8"))
    kind = "deb" if package.endswith(".deb") else "archive"
    link = {}
    for build in builds:
        link.update(linked(build, program_of(build, kind)))
    said = {f"{c.get('name')}:{architecture(c)}": c.get("version")
            for c in document.get("components", [])}
    yield from compare(Path(sbom).name, said, link)
    for c in document.get("components", []):
        if not str(c.get("purl", "")).startswith(f"pkg:deb/debian/{c.get('name')}@"):
            yield f"{Path(sbom).name}: {c.get('name')} has no Debian package URL"
        if not c.get("licenses"):
            yield f"{Path(sbom).name}: {c.get('name')} has no licence"
    component = document.get("metadata", {}).get("component", {})
    digest = hashlib.sha256(Path(package).read_bytes()).hexdigest()
    if component.get("hashes") != [{"alg": "SHA-256", "content": digest}]:
        yield f"{Path(sbom).name}: its SHA-256 is not {Path(package).name}'s"
    if component.get("version") != facts(Path(builds[0]))["version"]:
        yield f"{Path(sbom).name}: the program's version is {component.get('version')}"


def main():
    args = sys.argv[1:]
    if "--" not in args:
        sys.exit(__doc__)
    split = args.index("--")
    found = []
    for arg in args[:split]:
        build, notice = arg.split("=", 1)
        found += notice_faults(build, notice)
    for arg in args[split + 1:]:
        sbom, package, builds = arg.split("=", 2)
        found += sbom_faults(sbom, package, builds.split(":"))
    report(found, 30)


if __name__ == "__main__":
    main()

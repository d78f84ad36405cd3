"""Each package holds exactly its files, modes, README, members and copyright.

What each package holds, every file and folder with its mode, as its
kind must (a user's system installs exactly this, and a packager reads
it); its README the tree's; every ELF file in it without RPATH or RUNPATH
and with a stack that is not executable (elves.py); the .debs'
members as Debian writes them (deb_members.py) and their
copyright files LICENSE's (copyright_file.py); each .zip's .exe
stripped and as it should be (pe_looks.py), and its manual the Windows
manual rendered.
"""

import re
import subprocess

from release_checks import Finding, copyright_file, deb_members, elves, pe_looks
from release_model import ROOT
from release_model.packages import Package
from release_model.texts import failure_prefix

READS = "release"
FINDINGS = {
    **elves.FINDINGS,
    **pe_looks.FINDINGS,
    "package-contents-wrong": "A package does not hold exactly the files and folders its kind "
                              "must, each with its mode: a user's system installs what it holds.",
    "package-readme-not-the-trees": "A package's README is not the tree's, byte for byte.",
    "deb-members-wrong": "A .deb's ar members are not debian-binary, control.tar.gz and "
                         "data.tar.gz in that order, each root's and of mode 0644, as Debian's "
                         "tools write them.",
    "copyright-file-wrong": "A .deb's copyright file does not give the project's name, the "
                            "licence's Debian name, its whole text and LICENSE's copyright line.",
    "zip-manual-wrong": "The .zip's status-feed.html is not the Windows manual rendered, or "
                        "lacks what a reader needs first.",
}

DOCS = "share/doc/status-feed"
# What each kind of package holds, below its top folder ("{top}/").
HOLDS = {
    "tar.gz": ["0755 {top}/", "0755 {top}/bin/", "0755 {top}/bin/status-feed", "0755 {top}/share/",
               "0755 {top}/share/doc/", f"0755 {{top}}/{DOCS}/", f"0644 {{top}}/{DOCS}/LICENSE",
               f"0644 {{top}}/{DOCS}/NOTICE", f"0644 {{top}}/{DOCS}/README.md",
               "0755 {top}/share/man/", "0755 {top}/share/man/man1/",
               "0644 {top}/share/man/man1/status-feed.1.gz"],
    "deb": ["0755 usr/", "0755 usr/bin/", "0755 usr/bin/status-feed", "0755 usr/share/",
            "0755 usr/share/doc/", "0755 usr/share/doc/status-feed/",
            "0644 usr/share/doc/status-feed/README.md",
            "0644 usr/share/doc/status-feed/changelog.gz",
            "0644 usr/share/doc/status-feed/copyright", "0755 usr/share/man/",
            "0755 usr/share/man/man1/", "0644 usr/share/man/man1/status-feed.1.gz"],
    "zip": ["0644 {top}/LICENSE", "0644 {top}/NOTICE", "0755 {top}/bin/",
            "0755 {top}/bin/status-feed.exe", "0644 {top}/status-feed.html"],
}


def listing(package):
    """What a package holds, "MODE PATH" a member, sorted, folders ending
    in "/"."""
    return sorted((f"{member.mode:04o} {member.name}" for member in Package.of(package).members()),
                  key=lambda line: line.split(" ", 1)[1])


def holds_faults(package, kind, top):
    wanted = sorted((line.format(top=top) for line in HOLDS[kind]),
                    key=lambda line: line.split(" ", 1)[1])
    held = listing(package)
    if held != wanted:
        extra = sorted(set(held) - set(wanted))
        missing = sorted(set(wanted) - set(held))
        yield Finding("package-contents-wrong", package.name,
                      f"more {extra[:5]}, less {missing[:5]}")


def readme_faults(package):
    if Package.of(package).named("README.md") != (ROOT / "README.md").read_bytes():
        yield Finding("package-readme-not-the-trees", package.name)


def manual_faults(release, target, package):
    """The .zip's manual: the Windows manual rendered from its source in
    the build, with what a reader needs first."""
    manual = Package.of(package).named("status-feed.html")
    wanted = subprocess.run(["mandoc", "-Thtml", str(target.folder / "status-feed-windows.1")],
                            capture_output=True, check=True, timeout=60).stdout
    if manual != wanted:
        yield Finding("zip-manual-wrong", package.name, "not the Windows manual rendered")
    text = " ".join(re.sub(r"<[^>]*>", "", manual.decode()).split())
    for said in ("EXIT STATUS", "IN CMD AND POWERSHELL", failure_prefix()):
        if said not in text:
            yield Finding("zip-manual-wrong", package.name, f"does not have {said!r}")


def check(context):
    release = context.release
    faults = []
    for target in release.targets:
        top = target.facts.get("top_folder", "")
        for kind in target.made():
            # One reader for every look at the package: it is read once.
            package = release.package(target.package(kind))
            faults += holds_faults(package, kind, top)
            if kind in ("tar.gz", "deb"):
                faults += readme_faults(package)
                faults += elves.package_faults(package)
            if kind == "deb":
                faults += [Finding("deb-members-wrong", package.name, said)
                           for said in deb_members.faults(package)]
                faults += [Finding("copyright-file-wrong", package.name, said)
                           for said in copyright_file.faults(package, ROOT / "LICENSE",
                                                             target.facts["name"])]
            if kind == "zip":
                faults += manual_faults(release, target, package)
                exe = release.unpacked(package.path) / top / "bin" / "status-feed.exe"
                faults += pe_looks.exe_faults(exe, target.facts, strip=True)
    return faults

"""Each notice and bill names exactly the libraries the link took, at their versions.

What each package says is linked into its program, held to the link
itself, read here on its own from the linker's map of each program
(TARGET.map in its build folder) into the Debian packages whose files it
took: the NOTICE of each .tar.gz and .zip, and every bill of materials
(each package's and the image's) with its .sha256, naming each library
the link took, at dpkg's version, and no other; each bill valid
CycloneDX 1.5 by the CycloneDX project's own validator (.ci/sbom,
installed from npm by .ci/run). A notice or a bill is what a packager and
a security team read to learn what a static program carries: one that
leaves a library out hides it from both.
"""

import hashlib
import json
import os
import re
import subprocess
from pathlib import Path
from urllib.parse import unquote

from release_checks import Finding
from release_model import ROOT, dpkg, licence
from release_model.elf import Elf
from release_model.packages import checksum_faults

READS = "release"
FINDINGS = {
    "library-unnamed": "A notice or bill does not name a library the link took: it hides from "
                       "a packager and a security team what the program carries.",
    "library-not-linked": "A notice or bill names a library the link did not take.",
    "library-version-wrong": "A notice or bill gives a library at another version than the one "
                             "the link took, as dpkg has it.",
    "component-without-purl": "A bill's component has no Debian package URL, by which a scanner "
                              "finds its advisories.",
    "purl-without-upstream": "A component's package URL does not name, as upstream=, the source "
                             "package dpkg gives for it (with the source's version where the "
                             "binary's differs), nor distro= this Debian release: Debian's "
                             "security data is keyed by source package.",
    "operating-system-missing": "A bill has no operating-system component for the Debian release "
                                "whose packages it names, with each Debian component depending "
                                "on it: scanners match deb packages only under one.",
    "bill-metadata-incomplete": "A bill's metadata does not give its supplier, its authors and "
                                "the tool that made it.",
    "compiler-unnamed": "A bill's formulation does not name the Debian build of the compiler "
                        "that made the program, or names one the program's own .comment does "
                        "not: a compiler's fixes reach the code only by a rebuild.",
    "cross-runtime-linked": "A program carries a cross compiler's copy of a library (a *-cross "
                            "package), not the target's own Debian package of it, which Debian's "
                            "security updates reach first.",
    "component-without-licence": "A bill's component gives no licence.",
    "bill-of-another-package": "A bill's SHA-256 is not that of the package it describes.",
    "image-bill-of-another-platform": "An image's bill describes another platform than the "
                                      "one its program is for, or one the release has no "
                                      ".tar.gz for.",
    "licence-not-the-copyrights": "A bill gives a library a licence its Debian copyright file "
                                  "does not name: the licence must be the one Debian states.",
    "program-licence-wrong": "A bill gives the program another licence than the tree's LICENSE "
                             "(as its SPDX identifier).",
    "bill-version-wrong": "A bill gives the program at another version than the release's.",
    "bill-invalid": "A bill is not valid CycloneDX 1.5 by the CycloneDX project's validator, "
                    "or by CycloneDX's own 1.5 JSON schema through Debian's python3-jsonschema, "
                    "or a validator is not installed (npm ci --prefix .ci/sbom "
                    "--ignore-scripts; apt-get install python3-jsonschema).",
    "notice-missing": "A package carrying linked libraries has no NOTICE naming them.",
    "bills-uncounted": "The release has not one bill of materials for each package.",
    "checksum-wrong": "A file has no .sha256 beside it, as sha256sum writes it, that checks.",
}
# Findings no fixture row makes, and why.
UNPROVEN = {"notice-missing": "a state of a built package (no NOTICE in it), not a look"}

NOTICE_LIBRARY = re.compile(r"^[^\n:]+: Debian's (\S+) (\S+) \((\S+)\)$", re.MULTILINE)
# Two validators that share no code: the CycloneDX project's library, and
# CycloneDX's own schema through Debian's jsonschema, run by Debian's
# own Python, isolated from any other installation of it.
VALIDATORS = (["node", str(ROOT / ".ci/sbom/validate.js")],
              ["/usr/bin/python3", "-I", str(ROOT / ".ci/sbom/schema_check.py")])


def taken(map_path):
    """The files whose code ld copied into the program, by its map: the
    archives it says it took a member of, and the objects it loaded that
    are not the build's own (given relative to the build folder)."""
    text = Path(map_path).read_text(encoding="utf-8")
    files = set(re.findall(r"^(/[^\s()]+\.a)\(", text, re.MULTILINE))
    files |= {path for path in re.findall(r"^LOAD (/\S+\.o)$", text, re.MULTILINE)}
    return {os.path.normpath(path) for path in files}


def package_of(path):
    """The package holding a file, as NAME:ARCHITECTURE, and its version
    and source ("NAME VERSION"), as dpkg has them."""
    name = dpkg.owner(path)
    if name is None:
        return f"(no package: {path})", ("", "")
    held = dpkg.package(name)
    return (f"{held['package']}:{held['architecture']}",
            (held["version"], f"{held['source']} {held['source_version']}"))


def linked_packages(target, kind):
    """The Debian packages the link of a target's program for a package
    kind took files from, with dpkg's version and source of each."""
    program, _ = target.unstripped(kind)
    return dict(map(package_of, taken(program.parent / f"{program.name.removesuffix('.exe')}.map")))


def linked(target, kind):
    """The same, with dpkg's version of each."""
    return {name: version for name, (version, _) in linked_packages(target, kind).items()}


def compare(what, said, link):
    for name in sorted(set(link) - set(said)):
        yield Finding("library-unnamed", what, f"{name} {link[name]}")
    for name in sorted(set(said) - set(link)):
        yield Finding("library-not-linked", what, name)
    for name in sorted(set(said) & set(link)):
        if said[name] != link[name]:
            yield Finding("library-version-wrong", what,
                          f"{name} as {said[name]}, where the link took {link[name]}")


def notice_faults(target, kind, notice):
    said = {f"{name}:{arch}": version for name, version, arch in
            NOTICE_LIBRARY.findall(notice.read_text(encoding="utf-8"))}
    yield from compare(f"{target.package(kind).name}'s NOTICE", said, linked(target, kind))


def architecture(component):
    found = re.search(r"[?&]arch=([^&]+)", str(component.get("purl", "")))
    return found.group(1) if found else "(none)"


def qualifiers(purl):
    query = purl.partition("?")[2]
    return {key: unquote(value) for key, _, value in
            (pair.partition("=") for pair in query.split("&") if pair)}


def upstream_faults(what, component, source, system):
    """A Debian component's purl against dpkg's source of its package."""
    name, _, source_version = source.partition(" ")
    want = name if source_version == component.get("version") else f"{name}@{source_version}"
    said = qualifiers(str(component.get("purl", "")))
    if said.get("upstream") != want or said.get("distro") != f"debian-{system}":
        yield Finding("purl-without-upstream", what,
                      f"{component.get('name')}: upstream={said.get('upstream')} "
                      f"distro={said.get('distro')}, not upstream={want} distro=debian-{system}")


def system_faults(what, document, system):
    """The bill's operating-system component, on which every Debian
    component depends."""
    found = [c for c in document.get("components", []) if c.get("type") == "operating-system"
             and c.get("name") == "debian" and c.get("version") == system]
    depends = {d.get("ref"): set(d.get("dependsOn", [])) for d in document.get("dependencies", [])}
    debs = [c for c in document.get("components", []) if str(c.get("purl", "")).startswith("pkg:deb/")]
    if not found:
        yield Finding("operating-system-missing", what, f"no component for Debian {system}")
        return
    for c in debs:
        if found[0].get("bom-ref") not in depends.get(c.get("bom-ref"), set()):
            yield Finding("operating-system-missing", what,
                          f"{c.get('name')} does not depend on Debian {system}")


def metadata_faults(what, metadata):
    tools = metadata.get("tools", {})
    if not (metadata.get("supplier", {}).get("name") and metadata.get("authors") and
            isinstance(tools, dict) and tools.get("components")):
        yield Finding("bill-metadata-incomplete", what,
                      "supplier, authors or tools missing from its metadata")


def cross_faults(what, link):
    for name in sorted(link):
        if re.fullmatch(r"[^:]+-cross:[^:]+", name):
            yield Finding("cross-runtime-linked", what, name)


def compiler_faults(what, document, programs):
    """The bill's compilers against its programs' .comment sections, where
    each compiler that made some of a program's code left its Debian
    version (a cross compiler its native twin's: "12.2.0-14" for
    12.2.0-14cross1): one of them made each program, and each made one."""
    said = {re.sub(r"cross\d+$", "", str(c.get("version"))) for formula in
            document.get("formulation", []) for c in formula.get("components", [])}
    every = set()
    for target, kind in programs:
        program, _ = target.unstripped(kind)
        if program.suffix == ".exe":
            continue
        comment = (Elf(program.read_bytes(), program.name).section(".comment") or b"").decode(
            "utf-8", "replace")
        made = set(re.findall(r"GCC: \(Debian ([^)\s]+)\)", comment))
        every |= made
        if not said & made:
            yield Finding("compiler-unnamed", what,
                          f"its formulation gives {', '.join(sorted(said)) or 'no compiler'}; "
                          f"{program.name}'s .comment: {', '.join(sorted(made))}")
    if every and not said <= every:
        yield Finding("compiler-unnamed", what,
                      f"its formulation gives {', '.join(sorted(said - every))}, which made "
                      "none of its programs")


def debian_release():
    try:
        return dpkg.release()["VERSION_ID"]
    except dpkg.DpkgError:
        return "(unknown)"


# How a Debian copyright file names each licence an expression may hold.
COPYRIGHT_NAMES = {
    "LGPL-2.1-or-later": "LGPL-2.1", "GPL-3.0-or-later": "GPL-3",
    "GCC-exception-3.1": "GCC Runtime Library Exception", "ZPL-2.1": "ZPL",
    "BSD-3-Clause": "BSD", "LicenseRef-public-domain": "public domain",
    "Apache-2.0": "Apache", "LLVM-exception": "LLVM Exception", "MIT": "MIT",
}


def licence_source_faults(what, package, expression, copyright_text):
    """Each licence of a library's expression, named in its Debian
    copyright file (case aside)."""
    text = copyright_text.lower()
    for identifier in re.findall(r"[A-Za-z0-9.+-]+", expression):
        if identifier in ("AND", "OR", "WITH"):
            continue
        name = COPYRIGHT_NAMES.get(identifier)
        if name is None or name.lower() not in text:
            yield Finding("licence-not-the-copyrights", what,
                          f"{package}: {identifier}, which its Debian copyright file does not name")


def platform_of(document):
    """The platform an image's bill says it describes, or None."""
    component = document.get("metadata", {}).get("component", {})
    found = [p.get("value") for p in component.get("properties", [])
             if p.get("name") == "status-feed:platform"]
    return found[0] if component.get("type") == "container" and len(found) == 1 else None


def image_bill_faults(what, document, platform, digest):
    """An image platform's bill: the container of that platform, holding
    the program whose SHA-256 is given."""
    if platform_of(document) != platform:
        yield Finding("image-bill-of-another-platform", what,
                      f"it describes {platform_of(document)}, not {platform}")
    programs = [c for c in document.get("components", []) if c.get("type") == "application"]
    if [c.get("hashes") for c in programs] != [[{"alg": "SHA-256", "content": digest}]]:
        yield Finding("bill-of-another-package", what,
                      f"it does not hold the {platform} image's program, by its SHA-256")


def bill_faults(bill, package, programs, version, platform=None):
    """A bill against the links of the programs it describes (each a
    target and its package kind), the package's hash and the version; an
    image's bill (for PLATFORM) against its program's hash."""
    document = json.loads(bill.read_text(encoding="utf-8"))
    link = {}
    for target, kind in programs:
        link.update(linked_packages(target, kind))
    said = {f"{c.get('name')}:{architecture(c)}": c for c in document.get("components", [])
            if c.get("type") == "library"}
    versions = {name: version for name, (version, _) in link.items()}
    yield from compare(bill.name, {name: c.get("version") for name, c in said.items()}, versions)
    system = debian_release()
    for name in sorted(set(said) & set(link)):
        yield from upstream_faults(bill.name, said[name], link[name][1], system)
    yield from system_faults(bill.name, document, system)
    yield from metadata_faults(bill.name, document.get("metadata", {}))
    yield from compiler_faults(bill.name, document, programs)
    yield from cross_faults(bill.name, versions)
    for c in said.values():
        copyright_file = Path(f"/usr/share/doc/{c.get('name')}/copyright")
        if copyright_file.is_file():
            for given in c.get("licenses", []):
                yield from licence_source_faults(bill.name, c.get("name"), given.get("expression", ""),
                                                 copyright_file.read_text(encoding="utf-8"))
        if not str(c.get("purl", "")).startswith(f"pkg:deb/debian/{c.get('name')}@"):
            yield Finding("component-without-purl", bill.name, str(c.get("name")))
        if not c.get("licenses"):
            yield Finding("component-without-licence", bill.name, str(c.get("name")))
    component = document.get("metadata", {}).get("component", {})
    digest = hashlib.sha256(package.read_bytes()).hexdigest()
    if platform is not None:
        yield from image_bill_faults(bill.name, document, platform, digest)
    elif component.get("hashes") != [{"alg": "SHA-256", "content": digest}]:
        yield Finding("bill-of-another-package", bill.name, f"its SHA-256 is not {package.name}'s")
    programs_said = [c for c in [component, *document.get("components", [])]
                     if c.get("type") == "application" and c.get("name") == component.get("name")]
    for said in programs_said:
        if said.get("licenses") != [{"license": {"id": licence.spdx()}}]:
            yield Finding("program-licence-wrong", bill.name,
                          f"{said.get('licenses')}, where LICENSE is {licence.spdx()}")
    if component.get("version") != version:
        yield Finding("bill-version-wrong", bill.name, f"{component.get('version')}, not {version}")


def validator_faults(bills, validators=VALIDATORS):
    """Each validator's verdict on each bill."""
    if not (ROOT / ".ci/sbom/node_modules").is_dir():
        yield Finding("bill-invalid", "every bill", "the CycloneDX validator is not installed")
        return
    for validator in validators:
        try:
            said = subprocess.run([*validator, *map(str, bills)], capture_output=True, text=True,
                                  timeout=120)
        except OSError as error:
            yield Finding("bill-invalid", "every bill", f"{validator[0]}: {error.strerror}")
            continue
        if said.returncode != 0:
            yield Finding("bill-invalid", "a bill",
                          " ".join((said.stderr or said.stdout).split())[:300])


def notice_in(release, package):
    found = sorted(release.unpacked(package).rglob("NOTICE"))
    return found[0] if found else None


def count_faults(bills, packages, described, shipped):
    """Every one of the PACKAGES has its bill, and every platform of the
    image (SHIPPED) its own: BILLS read, the image's DESCRIBED platforms."""
    if len(bills) != packages + len(shipped) or sorted(described) != sorted(shipped):
        yield Finding("bills-uncounted", "the release",
                      f"{len(bills)} bills for {packages} packages and an image of "
                      f"{len(shipped)} platforms, whose bills describe {' '.join(described)}")


def check(context):
    """The faults of every notice and bill of materials of the release."""
    release = context.release
    faults, bills = [], []
    for target in release.targets:
        version = target.facts["version"]
        for kind in ("tar.gz", "zip"):
            package = target.package(kind)
            if package is None:
                continue
            notice = notice_in(release, package)
            if notice is None:
                faults.append(Finding("notice-missing", package.name))
            else:
                faults += notice_faults(target, kind, notice)
        for package, bill in target.bills():
            kind = next(each for each in ("deb", "tar.gz", "zip") if target.package(each) == package)
            faults += bill_faults(bill, package, [(target, kind)], version)
            bills.append(bill)
    # The image's: one for each platform, against that platform's program.
    shipped = {target.facts["oci_platform"]: (target, program.shipped) for target, kind, program
               in release.linux_programs() if kind == "tar.gz" and program is not None}
    described = []
    for _, bill in release.image.bills():
        platform = platform_of(json.loads(bill.read_text(encoding="utf-8")))
        described.append(platform)
        target, program = shipped.get(platform, (None, None))
        if target is None:
            faults.append(Finding("image-bill-of-another-platform", bill.name,
                                  f"it describes {platform}, for which no .tar.gz ships"))
            continue
        faults += bill_faults(bill, program, [(target, "tar.gz")], release.image.facts["version"],
                              platform=platform)
        bills.append(bill)
    faults += count_faults(bills, len(release.packages()) - 1, described, shipped)
    for bill in bills:
        faults += [Finding("checksum-wrong", bill.name, said) for said in checksum_faults(bill)]
    faults += validator_faults(bills)
    return faults

#!/usr/bin/python3
"""What is linked into a program, read from its link: each file whose code
the linker copied into it (an archive's members, a start file), the Debian
package it came from, that package's version and source, and the licence
and copyright file of the library. From that reading, the notice a package
whose program carries other projects' code ships beside it, and the
package's bill of materials (CycloneDX 1.5 JSON).

Usage:
  packaging/linked.py read MAP BUILD OUT COMPILER
      MAP: the linker's map of the program (-Map); BUILD: the build
      folder, whose own objects are the program's and not a library's;
      OUT: the reading, as JSON; COMPILER: the C++ compiler that made the
      program's own code, whose Debian package the reading names too.
  packaging/linked.py notice FACTS LINKED OUT
      FACTS: the build's release-facts.txt; LINKED: the reading; OUT: the
      notice.
  packaging/linked.py licences LINKED
      Prints the SPDX expression of all that the program of the reading
      LINKED holds: its own licence and each library's.
  packaging/linked.py sbom FACTS OUT PACKAGE=LINKED...
      The bill of materials of the package file PACKAGE (a .tar.gz, a
      .deb, a .zip), with its program's reading.
  packaging/linked.py sbom FACTS OUT PROGRAM=LINKED --platform PLATFORM
      The bill of the image for PLATFORM, which holds PROGRAM, whose
      reading LINKED is.
"""

import hashlib
import importlib
import json
import os
import re
import shutil
import subprocess
import sys
import uuid
from pathlib import Path
from urllib.parse import quote

# The libraries a link may take, by the Debian package that holds them: the
# library's name and its licence (SPDX). One not listed here is named when
# the build reads its link, and has no licence in the notice or the bill
# of materials, which the release checks refuse: its licence is looked at
# before it ships.
LIBRARIES = [
    (r"libc6-dev(-.*-cross)?", "GNU C Library", "LGPL-2.1-or-later"),
    (r"(libgcc|libstdc\+\+)-\d+-dev(-.*-cross)?|g(cc|\+\+)-mingw-w64-.*", "GCC runtime libraries",
     "GPL-3.0-or-later WITH GCC-exception-3.1"),
    (r"libc\+\+(abi)?-\d+-dev", "LLVM's C++ runtime libraries", "Apache-2.0 WITH LLVM-exception"),
    (r"mingw-w64-.*-dev", "mingw-w64 runtime",
     # Its runtime's own statement: ZPL 2.1, but for parts marked as in
     # the public domain or under BSD or LGPL terms.
     "ZPL-2.1 AND LicenseRef-public-domain AND BSD-3-Clause AND LGPL-2.1-or-later"),
]

ARCHIVE_MEMBER = re.compile(r"^(/[^\s()]+\.a)\(([^)]+)\)")
LOADED = re.compile(r"^LOAD (/\S+)$", re.MULTILINE)
COMMON_LICENSE = re.compile(r"/usr/share/common-licenses/([A-Za-z0-9.+-]+[A-Za-z0-9+])")


def linked_files(map_text, build):
    """The files whose code the link copied that are not the build's own:
    archives a member of which it included (listed at the start of a line,
    where ld says why it took each) and start files. A shared library it
    loaded is not in the program: the system's package of it is, and
    dpkg names that."""
    files = {os.path.normpath(found.group(1)) for found in
             map(ARCHIVE_MEMBER.match, map_text.splitlines()) if found}
    files |= {path for path in map(os.path.normpath, LOADED.findall(map_text))
              if path.endswith(".o") and not path.startswith(str(build) + os.sep)}
    return sorted(files)


def model(name=None):
    """The tree's own model (release_model/), or a module of it: the build
    runs this script with nothing of the tree on Python's path."""
    top = str(Path(__file__).resolve().parents[1])
    if top not in sys.path:
        sys.path.insert(0, top)
    return importlib.import_module("release_model" + (f".{name}" if name else ""))


def dpkg(what, *args):
    """What release_model/dpkg.py's WHAT says; this script ends, saying
    why, where dpkg cannot tell."""
    reader = model("dpkg")
    try:
        return getattr(reader, what)(*args)
    except reader.DpkgError as error:
        sys.exit(f"linked.py: {error}")


def owner(path):
    """The Debian package that holds a file the link named."""
    found = dpkg("owner", path)
    if found is None:
        sys.exit(f"linked.py: {path}, which the link took, is in no Debian package")
    return found


def library(package):
    for pattern, name, licence in LIBRARIES:
        if re.fullmatch(pattern, package.split(":")[0]):
            return name, licence
    print(f"linked.py: the link takes {package}, which packaging/linked.py does not name: "
          "add it to LIBRARIES, with its licence", file=sys.stderr)
    return package, None


def compiler_proper(driver):
    """The program of a compiler driver that turns C++ into code (g++'s
    cc1plus), whose package says which build of the compiler made it;
    the driver itself where it names none."""
    named = subprocess.run([driver, "-print-prog-name=cc1plus"], capture_output=True,
                           text=True).stdout.strip()
    return named if os.path.isabs(named) else shutil.which(driver) or driver


def read(map_path, build, out, compiler):
    by_package = {}
    for path in linked_files(Path(map_path).read_text(encoding="utf-8"),
                             Path(build).resolve()):
        by_package.setdefault(owner(path), []).append(path)
    components = []
    for package, files in sorted(by_package.items()):
        component = dpkg("package", package)
        name, licence = library(package)
        component.update({
            "library": name, "licence": licence,
            "files": sorted({Path(f).name for f in files}),
            "copyright": os.path.realpath(f"/usr/share/doc/{component['package']}/copyright"),
        })
        components.append(component)
    reading = {"compiler": dpkg("package", owner(compiler_proper(compiler))),
               "components": components}
    Path(out).write_text(json.dumps(reading, indent=1) + "\n", encoding="utf-8")


def facts(path):
    """The build's facts, read as the model reads them (release-facts.txt
    in the folder of PATH)."""
    if Path(path).name != "release-facts.txt":
        sys.exit(f"linked.py: {path} is not a build's release-facts.txt")
    return model("facts").facts(Path(path).parent)


def reading_of(linked):
    return json.loads(Path(linked).read_text(encoding="utf-8"))


def components_of(linked):
    return reading_of(linked)["components"]


def source_url(component):
    return (f"https://snapshot.debian.org/package/{component['source']}/"
            f"{quote(component['source_version'], safe='')}/")


def notice(facts_path, linked, out):
    fact = facts(facts_path)
    components = components_of(linked)
    lines = [
        f"{fact['name']} {fact['version']}: the libraries linked into its program",
        "",
        f"The program of this package is {fact['name']}'s own code (LICENSE) linked",
        "statically with the libraries below, each under its own licence. Each is",
        "Debian's build of it; its corresponding source is Debian's source package",
        "of that version (apt-get source NAME=VERSION, or the address given).",
        f"The program's own source is commit {model().commit() or '(not known)'} of",
        f"{fact['homepage']}, which builds it. To relink the program with a",
        "changed library, as the LGPL allows, the release file",
        f"{fact.get('relink_kit') or '(none for this program)'} holds its own object",
        "files and relink.sh, the exact command that linked it: with the changed",
        "library installed in its Debian package's place, run relink.sh.",
        "",
    ]
    for c in components:
        lines += [
            f"{c['library']}: Debian's {c['package']} {c['version']} ({c['architecture']})",
            f"  Licence: {c['licence'] or 'not known to packaging/linked.py'}",
            f"  Source: Debian's source package {c['source']} {c['source_version']},",
            f"          {source_url(c)}",
            f"  Linked: {', '.join(c['files'])}",
            "",
        ]
    # Each library's Debian copyright file, once, and the licence texts it
    # points to in Debian's common-licenses.
    texts = {}
    for c in components:
        copyright_text = Path(c["copyright"]).read_text(encoding="utf-8")
        texts.setdefault(f"Debian's copyright file of {c['package']}", copyright_text)
        for name in sorted(set(COMMON_LICENSE.findall(copyright_text))):
            licence = Path("/usr/share/common-licenses") / name
            if licence.is_file():
                texts.setdefault(f"{name}, from /usr/share/common-licenses",
                                 licence.read_text(encoding="utf-8"))
    seen = set()
    for title, text in texts.items():
        if text in seen:
            continue
        seen.add(text)
        lines += ["=" * 72, title, "=" * 72, "", text.rstrip("\n"), ""]
    Path(out).write_text("\n".join(lines), encoding="utf-8")


def operating_system():
    """The bill's component for the Debian release whose packages the
    libraries are: a scanner matches deb packages only under one."""
    fields = dpkg("release")
    version = fields["VERSION_ID"]
    return {
        "type": "operating-system", "bom-ref": f"os:debian@{version}", "name": "debian",
        "version": version, "description": fields.get("PRETTY_NAME", f"Debian {version}"),
        "cpe": f"cpe:2.3:o:debian:debian_linux:{version}:*:*:*:*:*:*:*",
        "supplier": {"name": "Debian", "url": ["https://www.debian.org/"]},
    }


def deb_component(c, kind, scope=None):
    ref = dpkg("purl", c)
    component = {
        "type": kind, "bom-ref": ref, "name": c["package"], "version": c["version"],
        "purl": ref,
        "properties": [
            {"name": "status-feed:source-package",
             "value": f"pkg:deb/debian/{c['source']}@"
                      f"{quote(c['source_version'], safe='')}?arch=source"},
        ],
        "externalReferences": [{"type": "distribution", "url": source_url(c)}],
    }
    if scope:
        component["scope"] = scope
    return component


def supplier(fact):
    name, _, mail = fact["maintainer"].partition(" <")
    return {"name": name, "contact": [{"name": name, "email": mail.rstrip(">")}]}


def sbom(facts_path, out, pairs, platform=None):
    """The package's CycloneDX document: the program, described by the
    package file it ships in (its SHA-256), and each library linked into
    it, with Debian's package URL. For an image's PLATFORM, the one pair
    is that platform's program: the document describes the image for the
    platform (its bill in that image), which holds the program (its
    SHA-256), which holds the libraries."""
    fact = facts(facts_path)
    system = operating_system()
    program = f"pkg:generic/{fact['name']}@{fact['version']}"
    components, compilers, refs, packages = {}, {}, set(), []
    for pair in pairs:
        package, linked = pair.split("=", 1)
        entry = {"name": Path(package).name,
                 "sha256": hashlib.sha256(Path(package).read_bytes()).hexdigest()}
        if entry not in packages:
            packages.append(entry)
        reading = reading_of(linked)
        compiler = deb_component(reading["compiler"], "application")
        compilers[compiler["bom-ref"]] = compiler
        for c in reading["components"]:
            component = deb_component(c, "library", "required")
            component["description"] = c["library"]
            component["properties"].append(
                {"name": "status-feed:linked-files", "value": " ".join(c["files"])})
            component["licenses"] = [{"expression": c["licence"]}] if c["licence"] else []
            refs.add(component["bom-ref"])
            components[component["bom-ref"]] = component
    described = {
        "type": "application", "bom-ref": program, "name": fact["name"],
        "version": fact["version"], "description": fact["description"],
        "licenses": [{"license": {"id": program_licence()}}], "purl": program,
        "supplier": supplier(fact),
        "externalReferences": [{"type": "website", "url": fact["homepage"]}],
        "properties": [{"name": "status-feed:package", "value": packages[0]["name"]}],
        "hashes": [{"alg": "SHA-256", "content": packages[0]["sha256"]}],
    }
    top, held = described, []
    if platform:
        image = f"pkg:oci/{fact['name']}@{quote(fact['version'], safe='')}?" \
                f"platform={quote(platform, safe='')}"
        described["properties"] = [{"name": "status-feed:path", "value": "/status-feed"}]
        held = [described]
        top = {"type": "container", "bom-ref": image, "name": fact["name"],
               "version": fact["version"], "description": fact["description"],
               "supplier": supplier(fact),
               "properties": [{"name": "status-feed:platform", "value": platform}]}
    document = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        # Made from what it describes, so the same release gives the same.
        "serialNumber": uuid.uuid5(uuid.NAMESPACE_URL,
                                   program + "/" + json.dumps(packages)).urn,
        "version": 1,
        "metadata": {
            "timestamp": f"{fact['release_date']}T00:00:00Z",
            "tools": {"components": [{
                "type": "application", "group": fact["name"], "name": "packaging/linked.py",
                "version": fact["version"],
                "externalReferences": [{"type": "vcs", "url": fact["homepage"]}],
            }]},
            "authors": [{"name": f"the {fact['name']} authors"}],
            "supplier": supplier(fact),
            "component": top,
        },
        "components": held + [components[ref] for ref in sorted(components)] + [system],
        "dependencies": [{"ref": top["bom-ref"], "dependsOn": [program]}] * len(held) + [
            {"ref": program, "dependsOn": sorted(refs)},
            *({"ref": ref, "dependsOn": [system["bom-ref"]]} for ref in sorted(refs)),
            {"ref": system["bom-ref"]}],
        # What made the programs' own code: the compiler, Debian's build of
        # it, whose fixes reach the code only by a rebuild.
        "formulation": [{"bom-ref": "build", "components": [
            compilers[ref] for ref in sorted(compilers)]}],
    }
    Path(out).write_text(json.dumps(document, indent=2) + "\n", encoding="utf-8")


def program_licence():
    """The program's own licence, as the tree's LICENSE gives it (SPDX)."""
    return model("licence").spdx()


def licences(linked):
    """The program's licence and each linked library's, as one SPDX
    expression: each a conjunct, an expression with an OR in parentheses."""
    found = [program_licence()]
    for c in components_of(linked):
        licence = c["licence"] or "NOASSERTION"
        licence = f"({licence})" if " OR " in licence else licence
        if licence not in found:
            found.append(licence)
    return " AND ".join(found)


def main():
    args = sys.argv[1:]
    if len(args) == 5 and args[0] == "read":
        read(*args[1:])
    elif len(args) == 4 and args[0] == "notice":
        notice(*args[1:])
    elif len(args) == 2 and args[0] == "licences":
        print(licences(args[1]))
    elif len(args) == 6 and args[0] == "sbom" and args[4] == "--platform":
        sbom(args[1], args[2], args[3:4], platform=args[5])
    elif len(args) >= 4 and args[0] == "sbom":
        sbom(args[1], args[2], args[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

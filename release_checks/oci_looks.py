"""Reads the release's container image, an OCI archive, as a registry and a
runtime read it, and names every way it is not what the release promises:

- the archive's members, each with the release's time, mode 0755 (a
  folder) or 0644 and root as its owner, and its layout's
  one image (an index) named by the release's reference;
- one manifest for each platform the release's .tar.gzs are for, and no
  other;
- each with one layer that holds /status-feed (0755), /LICENSE, /NOTICE
  and /status-feed.cdx.json (0644), owned by root, with the release's
  time, and nothing else: the program and the notice byte for byte that
  platform's .tar.gz's, the license the tree's, the bill of materials
  that platform's image's, which the manifest names by its digest
  (dev.status-feed.bill);
- its config: that platform, the program as its entry point and no
  command, run as an unprivileged numeric user, created at the release's
  time, and the OCI labels a registry shows (title, description,
  version, licenses: the SPDX expression of all its bill says the
  program holds, source, revision: the commit of the tree it was built
  in, created);
- no annotation anywhere with an empty value.

The image-layout check runs it (faults()).
"""

import gzip
import hashlib
import json
import time
from pathlib import Path

from release_model import licence
from release_model.facts import facts
from release_model.packages import Tar, tar_members

LABELS = ("title", "description", "version", "licenses", "source", "revision", "created")


def licences(bill):
    """The SPDX expression of all a platform's program holds, by its bill:
    its own licence and each library's, each once, AND-ed."""
    found = [licence.spdx()]
    for component in json.loads(Path(bill).read_text(encoding="utf-8")).get("components", []):
        for given in component.get("licenses", []):
            expression = given.get("expression", "")
            expression = f"({expression})" if " OR " in expression else expression
            if expression and expression not in found:
                found.append(expression)
    return " AND ".join(found)


def empty_annotations(where, document):
    empty = sorted(key for key, value in document.get("annotations", {}).items() if not value)
    if empty:
        yield f"{where}: empty annotations {', '.join(empty)}"


def platform_name(fields):
    """os/architecture[/variant], from an index entry's platform or a config."""
    name = f"{fields.get('os')}/{fields.get('architecture')}"
    return name + (f"/{fields['variant']}" if fields.get("variant") else "")


class Image:
    def __init__(self, path):
        self.archive = Tar(path)

    def blob(self, digest):
        algorithm, _, value = digest.partition(":")
        data = self.archive.file(f"blobs/{algorithm}/{value}")
        if hashlib.sha256(data).hexdigest() != value:
            raise ValueError(f"blob {digest} does not have its digest")
        return data

    def json(self, digest):
        return json.loads(self.blob(digest))


# What each file of a layer must be, named in a fault.
WHAT = {"status-feed": "its .tar.gz's program", "LICENSE": "the tree's LICENSE",
        "NOTICE": "its .tar.gz's NOTICE", "status-feed.cdx.json": "its platform's bill"}
BILL_ANNOTATION = "dev.status-feed.bill"


def layer_faults(where, layer, shipped, license_text, epoch):
    found = {member.name.rstrip("/"): member for member in tar_members(gzip.decompress(layer))}
    program, sbom = shipped
    notice = Path(program).parents[1] / "share/doc/status-feed/NOTICE"
    wanted = {"status-feed": (0o755, Path(program).read_bytes()),
              "LICENSE": (0o644, license_text),
              "NOTICE": (0o644, notice.read_bytes()),
              "status-feed.cdx.json": (0o644, Path(sbom).read_bytes())}
    for name in sorted(set(found) - set(wanted)):
        yield f"{where}: its layer holds {name}, which the image does not need"
    for name, (mode, content) in wanted.items():
        member = found.get(name)
        if member is None:
            yield f"{where}: its layer has no /{name}"
            continue
        if not member.plain or member.folder or member.mode != mode or member.owner \
                or member.group:
            yield f"{where}: /{name} is mode {member.mode:o}, owner {member.owner}:" \
                  f"{member.group}, not a file of mode {mode:o} owned by root"
        if member.time != epoch:
            yield f"{where}: /{name} has time {member.time}, not the release's {epoch}"
        if member.read() != content:
            yield f"{where}: /{name} is not {WHAT[name]}"


def config_faults(where, config, platform, release, epoch, bill):
    created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))
    got = platform_name(config)
    if got != platform:
        yield f"{where}: its config is for {got}"
    if config.get("created") != created:
        yield f"{where}: created {config.get('created')}, not at the release's {created}"
    settings = config.get("config", {})
    if settings.get("Entrypoint") != ["/status-feed"] or settings.get("Cmd"):
        yield f"{where}: entry point {settings.get('Entrypoint')}, command " \
              f"{settings.get('Cmd')}, where the program alone is wanted"
    user = str(settings.get("User", ""))
    if not all(part.isdigit() and int(part) != 0 for part in user.split(":")):
        yield f"{where}: runs as user {user or 'root (none set)'}, not an unprivileged number"
    elif user.split(":")[0] != release["user"]:
        yield f"{where}: runs as user {user}, where the README says {release['user']}"
    labels = settings.get("Labels") or {}
    wanted = {"title": release["name"], "description": release["description"],
              "version": release["version"], "licenses": licences(bill),
              "source": release["homepage"], "revision": release["revision"], "created": created}
    for key in LABELS:
        label = f"org.opencontainers.image.{key}"
        if labels.get(label) != wanted[key]:
            yield f"{where}: label {label} is {labels.get(label)!r}, not {wanted[key]!r}"


def faults(image_folder, release, license_path, programs):
    """The image in IMAGE_FOLDER (its facts name it) against the RELEASE's
    facts, the LICENSE, and PROGRAMS: each platform's .tar.gz program,
    unpacked (its NOTICE beside it), and that .tar.gz's bill."""
    folder = Path(image_folder)
    own = facts(folder)
    epoch = int(release["release_epoch"])
    reference = f"{release['name']}:{release['version']}"
    image = Image(folder / own["image"])
    for where, stamp in image.archive.times():
        if stamp != epoch:
            yield f"{own['image']}: {where} has time {stamp}, not the release's {epoch}"
    # As every package's: a folder 0755, a file 0644, owned by root.
    for member in image.archive.members():
        wanted = 0o755 if member.folder else 0o644
        if member.mode != wanted or member.owner or member.group:
            yield f"{own['image']}: {member.name} has mode {member.mode:04o} and owner " \
                  f"{member.owner}:{member.group}, not {wanted:04o} and root"
    index = json.loads(image.archive.file("index.json"))
    tops = index.get("manifests", [])
    names = [m.get("annotations", {}).get("org.opencontainers.image.ref.name") for m in tops]
    if len(tops) != 1 or names != [reference]:
        yield f"{own['image']}: its layout names {names}, not the one image {reference}"
        return
    top = image.json(tops[0]["digest"])
    yield from empty_annotations(f"{own['image']}: its index", top)
    listed = top.get("manifests", [])
    platforms = [platform_name(m.get("platform", {})) for m in listed]
    if sorted(platforms) != sorted(programs):
        yield f"{own['image']}: for {' '.join(platforms)}, where the .tar.gzs are for " \
              f"{' '.join(programs)}"
    license_text = Path(license_path).read_bytes()
    for descriptor in listed:
        platform = platform_name(descriptor.get("platform", {}))
        if platform not in programs:
            continue
        where = f"{own['image']} ({platform})"
        manifest = image.json(descriptor["digest"])
        yield from empty_annotations(where, manifest)
        bill = "sha256:" + hashlib.sha256(Path(programs[platform][1]).read_bytes()).hexdigest()
        named = manifest.get("annotations", {}).get(BILL_ANNOTATION)
        if named != bill:
            yield f"{where}: its manifest names its bill as {named}, not {bill}"
        config = image.json(manifest["config"]["digest"])
        yield from config_faults(where, config, platform, release, epoch, programs[platform][1])
        layers = manifest.get("layers", [])
        if len(layers) != 1:
            yield f"{where}: {len(layers)} layers, not one"
            continue
        program = programs[platform]
        yield from layer_faults(where, image.blob(layers[0]["digest"]), program, license_text,
                                epoch)

#!/usr/bin/python3
"""Lists what a package holds, one "MODE PATH" line a member, sorted, with
folders ending in "/": a .tar.gz, a .zip or a .deb (its data.tar.gz). With
--extract NAME, writes the bytes of the one file of that name instead.

Usage: .ci/package_contents.py [--extract NAME] PACKAGE
"""

import io
import sys
import tarfile
import zipfile


def tar_members(archive):
    for member in archive.getmembers():
        name = member.name.removeprefix("./")
        if name in ("", "."):
            continue
        yield (member.mode & 0o7777, name + ("/" if member.isdir() else ""),
               lambda member=member: archive.extractfile(member).read())


def ar_members(path):
    """The members of a .deb, an ar archive, as (name, time, bytes)."""
    with open(path, "rb") as deb:
        if deb.read(8) != b"!<arch>\n":
            sys.exit(f"{path}: not an ar archive")
        while header := deb.read(60):
            size = int(header[48:58].decode())
            yield (header[:16].decode().strip().rstrip("/"), int(header[16:28].decode()),
                   deb.read(size + size % 2)[:size])


def deb_data(path):
    """The data.tar.gz member of a .deb."""
    for name, _, data in ar_members(path):
        if name == "data.tar.gz":
            return data
    sys.exit(f"{path}: no data.tar.gz")


def members(path):
    """Each member as (mode, name, a function that reads its bytes)."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                yield (info.external_attr >> 16 & 0o7777, info.filename,
                       lambda info=info: archive.read(info))
    elif path.endswith(".deb"):
        with tarfile.open(fileobj=io.BytesIO(deb_data(path)), mode="r:gz") as archive:
            yield from tar_members(archive)
    else:
        with tarfile.open(path, "r:gz") as archive:
            yield from tar_members(archive)


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == "--extract":
        found = [read() for _, name, read in members(args[2])
                 if name.rsplit("/", 1)[-1] == args[1] and not name.endswith("/")]
        if len(found) != 1:
            sys.exit(f"{args[2]}: {len(found)} files named {args[1]}")
        sys.stdout.buffer.write(found[0])
    elif len(args) == 1:
        for mode, name, _ in sorted(members(args[0]), key=lambda member: member[1]):
            print(f"{mode:04o} {name}")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

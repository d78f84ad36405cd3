#!/usr/bin/python3
"""Lists what a package holds, one "MODE PATH" line a member, sorted, with
folders ending in "/": a .tar.gz, a .zip or a .deb (its data.tar.gz).

Usage: .ci/package_contents.py PACKAGE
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
        yield member.mode & 0o7777, name + ("/" if member.isdir() else "")


def deb_data(path):
    """The data.tar.gz member of a .deb, an ar archive."""
    with open(path, "rb") as deb:
        if deb.read(8) != b"!<arch>\n":
            sys.exit(f"{path}: not an ar archive")
        while header := deb.read(60):
            name = header[:16].decode().strip().rstrip("/")
            size = int(header[48:58].decode())
            data = deb.read(size + size % 2)[:size]
            if name == "data.tar.gz":
                return data
    sys.exit(f"{path}: no data.tar.gz")


def members(path):
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                yield info.external_attr >> 16 & 0o7777, info.filename
    elif path.endswith(".deb"):
        with tarfile.open(fileobj=io.BytesIO(deb_data(path)), mode="r:gz") as archive:
            yield from tar_members(archive)
    else:
        with tarfile.open(path, "r:gz") as archive:
            yield from tar_members(archive)


def main():
    for mode, name in sorted(members(sys.argv[1]), key=lambda member: member[1]):
        print(f"{mode:04o} {name}")


if __name__ == "__main__":
    main()

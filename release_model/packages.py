"""Reads the packages a release ships, for the checks that look inside
them: a .tar.gz, a .zip, or a .deb (an ar archive, with its control and
data archives)."""

import hashlib
import io
import tarfile
import zipfile

from debian.arfile import ArFile, ArError


class PackageError(Exception):
    """A package that cannot be read as its kind is."""


def tar_members(archive):
    for member in archive.getmembers():
        name = member.name.removeprefix("./")
        if name in ("", "."):
            continue
        yield (member.mode & 0o7777, name + ("/" if member.isdir() else ""),
               lambda member=member: archive.extractfile(member).read())


def ar_headers(path):
    """The members of a .deb, an ar archive, as (name, time, owner, group,
    mode, bytes), each field as its header gives it."""
    try:
        archive = ArFile(str(path))
    except ArError as error:
        raise PackageError(f"{path}: not an ar archive: {error}") from error
    for member in archive.getmembers():
        yield (member.name.rstrip("/"), member.mtime, member.owner, member.group,
               int(member.fmode.decode().strip(), 8),
               member.read())


def ar_members(path):
    """The members of a .deb as (name, time, bytes)."""
    for name, time, _, _, _, data in ar_headers(path):
        yield name, time, data


def deb_member(path, wanted):
    """The bytes of one member of a .deb, such as data.tar.gz."""
    for name, _, data in ar_members(path):
        if name == wanted:
            return data
    raise PackageError(f"{path}: no {wanted}")


def deb_data(path):
    """The data.tar.gz member of a .deb."""
    return deb_member(path, "data.tar.gz")


def deb_file(path, name):
    """The text of one file the .deb installs, such as its copyright file."""
    with tarfile.open(fileobj=io.BytesIO(deb_data(path)), mode="r:gz") as archive:
        return archive.extractfile("./" + name.lstrip("/")).read().decode()


def file_named(path, base):
    """The bytes of the one file named `base` in a package."""
    found = [read() for _, name, read in members(path)
             if name.rsplit("/", 1)[-1] == base and not name.endswith("/")]
    if len(found) != 1:
        raise PackageError(f"{path}: {len(found)} files named {base}")
    return found[0]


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


def checksum_faults(path):
    """The file has its .sha256 beside it, as sha256sum writes it, and
    the record is the file's."""
    record = path.parent / f"{path.name}.sha256"
    digest = hashlib.sha256(path.read_bytes()).hexdigest()
    if not record.is_file() or record.read_text(encoding="utf-8") != f"{digest}  {path.name}\n":
        yield f"{path.name} has no .sha256 that checks"

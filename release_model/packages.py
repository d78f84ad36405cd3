"""The packages a release ships, one reader a format: a .deb (an ar
archive whose data archive holds what it installs), a .tar.gz, a .zip, and
an OCI archive (a plain tar). Each package's members, with their modes,
owners, times and bytes, and each unpacked, below the folder it is
unpacked in or not at all."""

import calendar
import hashlib
import io
import tarfile
import zipfile
from dataclasses import dataclass
from pathlib import Path, PurePosixPath
from typing import Callable

from debian.arfile import ArError, ArFile
from debian.deb822 import Deb822


class PackageError(Exception):
    """A package that cannot be read as its kind is, or whose member would
    land outside the folder it is unpacked in."""


@dataclass(frozen=True)
class Member:
    """One member: its name as the package gives it ("./" taken off, a
    folder ending in "/"), mode bits, owner, group, time, whether it is a
    plain file or folder (not a link or a device), and its bytes, read on
    asking."""
    name: str
    mode: int
    owner: int
    group: int
    time: int
    read: Callable[[], bytes]
    plain: bool = True

    @property
    def folder(self):
        return self.name.endswith("/")


def plain_name(name):
    """A member's name that stays below where it is unpacked, or
    PackageError."""
    if name.startswith("/") or ".." in PurePosixPath(name).parts:
        raise PackageError(f"{name}: not below the folder it is unpacked in")
    return name


def tar_members(data, top=False):
    """The members of a tar archive's bytes, compressed or not; with TOP,
    the archive's own top folder (".") too, which unpacks to nothing of its
    own but carries a time."""
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        found = []
        for info in archive.getmembers():
            name = info.name.removeprefix("./")
            if name in ("", ".") and not top:
                continue
            content = archive.extractfile(info).read() if info.isfile() else b""
            found.append(Member(name + ("/" if info.isdir() else ""), info.mode & 0o7777,
                                info.uid, info.gid, int(info.mtime),
                                lambda content=content: content, info.isfile() or info.isdir()))
        return found


class Package:
    """A package file, read once."""

    def __init__(self, path):
        self.path = Path(path)
        self.name = self.path.name
        self._members = None

    @staticmethod
    def of(path):
        """The reader for a package's kind, by its name; a reader as it is,
        so that what is handed one reads its package once."""
        if isinstance(path, Package):
            return path
        name = Path(path).name
        for ending, kind in ((".deb", Deb), (".zip", Zip), (".tar.gz", TarGz), (".tar", Tar)):
            if name.endswith(ending):
                return kind(path)
        raise PackageError(f"{name}: no reader for its kind")

    def members(self):
        """What it installs or unpacks to, in its order."""
        if self._members is None:
            self._members = self.read_members()
        return self._members

    def read_members(self):
        raise NotImplementedError

    def file(self, name):
        """The bytes of the member of that name, or PackageError."""
        found = [member for member in self.members() if member.name == name.lstrip("/")]
        if len(found) != 1:
            raise PackageError(f"{self.name}: {len(found)} members named {name}")
        return found[0].read()

    def named(self, base):
        """The bytes of the one file whose name ends in BASE."""
        found = [member for member in self.members()
                 if not member.folder and PurePosixPath(member.name).name == base]
        if len(found) != 1:
            raise PackageError(f"{self.name}: {len(found)} files named {base}")
        return found[0].read()

    def times(self):
        """(where, time) of everything in it that carries a time."""
        return [(member.name, member.time) for member in self.members()]

    def unpack(self, folder):
        """Its members written below FOLDER, with their modes; PackageError,
        and nothing written, if one is not a plain file or folder or would
        land outside FOLDER."""
        folder = Path(folder)
        for member in self.members():
            if not member.plain:
                raise PackageError(f"{self.name}: {member.name}: not a plain file or folder")
            plain_name(member.name)
        for member in self.members():
            path = folder / member.name
            if member.folder:
                path.mkdir(parents=True, exist_ok=True)
                continue
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(member.read())
            path.chmod(member.mode & 0o777)
        return folder


class TarGz(Package):
    def read_members(self):
        return tar_members(self.path.read_bytes())

    def times(self):
        return [(member.name, member.time)
                for member in tar_members(self.path.read_bytes(), top=True)]


class Tar(TarGz):
    """An OCI archive: a plain tar."""


class Zip(Package):
    def read_members(self):
        with zipfile.ZipFile(self.path) as archive:
            # A .zip keeps the local time, to two seconds, of where it was
            # made: packed in UTC here.
            return [Member(info.filename, info.external_attr >> 16 & 0o7777, 0, 0,
                           calendar.timegm(info.date_time + (0, 0, 0)),
                           lambda content=archive.read(info): content)
                    for info in archive.infolist()]


@dataclass(frozen=True)
class ArMember:
    """A member of a .deb's ar archive, each field as its header gives it."""
    name: str
    time: int
    owner: int
    group: int
    mode: int
    data: bytes


class Deb(Package):
    def __init__(self, path):
        super().__init__(path)
        self._ar = None

    def ar_members(self):
        """Its ar members, read once."""
        if self._ar is None:
            self._ar = self.read_ar()
        return self._ar

    def read_ar(self):
        try:
            archive = ArFile(str(self.path))
        except ArError as error:
            raise PackageError(f"{self.name}: not an ar archive: {error}") from error
        return [ArMember(member.name.rstrip("/"), member.mtime, member.owner, member.group,
                         int(member.fmode.decode().strip(), 8), member.read())
                for member in archive.getmembers()]

    def ar_member(self, wanted):
        """The bytes of its control or data archive, however compressed."""
        for member in self.ar_members():
            if member.name.startswith(f"{wanted}.tar"):
                return member.data
        raise PackageError(f"{self.name}: no {wanted} archive")

    def read_members(self):
        return tar_members(self.ar_member("data"))

    def control(self):
        """The fields of its control file, by name, as dpkg reads them."""
        found = [member for member in tar_members(self.ar_member("control"))
                 if member.name == "control"]
        if len(found) != 1:
            raise PackageError(f"{self.name}: {len(found)} control files")
        return dict(Deb822(found[0].read().decode()))

    def times(self):
        """The ar members' times, and those of every member of the control
        and data archives."""
        found = []
        for member in self.ar_members():
            found.append((member.name, member.time))
            if member.name.startswith(("control.tar", "data.tar")):
                found += [(f"{member.name}:{each.name}", each.time)
                          for each in tar_members(member.data, top=True)]
        return found


def checksum_faults(path):
    """The file has its .sha256 beside it, as sha256sum writes it, and
    the record is the file's."""
    record = path.parent / f"{path.name}.sha256"
    digest = hashlib.sha256(path.read_bytes()).hexdigest()
    if not record.is_file() or record.read_text(encoding="utf-8") != f"{digest}  {path.name}\n":
        yield f"{path.name} has no .sha256 that checks"

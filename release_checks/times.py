"""Checks that every time a package carries is the release's one time: the
ar members of a .deb and every member of its control and data archives,
and every member of a .tar.gz or a .zip. That time is SOURCE_DATE_EPOCH
where it is set, else the release's (the build's release facts), which
must fall on the release's date, UTC.

The reproducible check runs it (faults()).
"""

import calendar
import io
import os
import tarfile
import zipfile
from pathlib import Path

from release_model.facts import facts
from release_model.packages import ar_members


class OffItsDate(Exception):
    pass


def release_epoch(facts_path):
    """The time every packaged file must carry; raises OffItsDate if the
    release's own does not fall on its date."""
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    release = facts(Path(facts_path).parent)
    epoch = int(release["release_epoch"])
    year, month, day = (int(part) for part in release["release_date"].split("-"))
    midnight = calendar.timegm((year, month, day, 0, 0, 0))
    if not midnight <= epoch < midnight + 86400:
        raise OffItsDate(f"the release's time {epoch} is not on its date {release['release_date']}")
    return epoch


def tar_times(archive):
    with tarfile.open(fileobj=io.BytesIO(archive)) as members:
        for member in members.getmembers():
            yield member.name, int(member.mtime)


def times(path):
    if path.endswith(".deb"):
        for name, mtime, data in ar_members(path):
            yield name, mtime
            if name.startswith(("control.tar", "data.tar")):
                yield from ((f"{name}:{member}", time) for member, time in tar_times(data))
    elif path.endswith(".zip"):
        # A .zip keeps the local time, to two seconds, of where it was made:
        # packed in UTC.
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                yield info.filename, calendar.timegm(info.date_time + (0, 0, 0))
    else:
        with open(path, "rb") as archive:
            yield from tar_times(archive.read())


def faults(epoch, paths):
    """Every member of the packages whose time is not EPOCH."""
    found = []
    for path in map(str, paths):
        for name, time in times(path):
            # The .zip's two-second steps round an odd time down.
            if time != epoch and not (path.endswith(".zip") and time == epoch - epoch % 2):
                found.append(f"{path}: {name} has time {time}, not the release's {epoch}")
    return found

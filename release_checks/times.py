"""Checks that every time a package carries is the release's one time: the
ar members of a .deb and every member of its control and data archives,
and every member of a .tar.gz or a .zip. That time is SOURCE_DATE_EPOCH
where it is set, else the release's (the build's release facts), which
must fall on the release's date, UTC.

The reproducible check runs it (faults()).
"""

import calendar
import os
from pathlib import Path

from release_model.facts import facts
from release_model.packages import Package


class OffItsDate(Exception):
    pass


def release_epoch(facts_path, environ=os.environ):
    """The time every packaged file must carry; raises OffItsDate if the
    release's own does not fall on its date."""
    if "SOURCE_DATE_EPOCH" in environ:
        return int(environ["SOURCE_DATE_EPOCH"])
    release = facts(Path(facts_path).parent)
    epoch = int(release["release_epoch"])
    year, month, day = (int(part) for part in release["release_date"].split("-"))
    midnight = calendar.timegm((year, month, day, 0, 0, 0))
    if not midnight <= epoch < midnight + 86400:
        raise OffItsDate(f"the release's time {epoch} is not on its date {release['release_date']}")
    return epoch


def faults(epoch, paths):
    """Every member of the packages whose time is not EPOCH."""
    found = []
    for path in map(str, paths):
        for name, time in Package.of(path).times():
            # The .zip's two-second steps round an odd time down.
            if time != epoch and not (path.endswith(".zip") and time == epoch - epoch % 2):
                found.append(f"{path}: {name} has time {time}, not the release's {epoch}")
    return found

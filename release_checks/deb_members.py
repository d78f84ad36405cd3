"""Checks the members of a .deb (an ar archive) as Debian's own tools write
them: debian-binary, then the control and the data archives, each owned by
root and of mode 0644. The packages check runs it.
"""

from release_model.packages import Package

ORDER = ["debian-binary", "control.tar.gz", "data.tar.gz"]


def faults(path):
    members = Package.of(path).ar_members()
    names = [member.name for member in members]
    if names != ORDER:
        yield f"members {names}, not {ORDER}"
    for member in members:
        if member.mode != 0o100644:
            yield f"{member.name} has mode {member.mode:o}, not 100644"
        if (member.owner, member.group) != (0, 0):
            yield f"{member.name} is owned by {member.owner}:{member.group}, not root"

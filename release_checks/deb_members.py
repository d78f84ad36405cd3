"""Checks the members of a .deb (an ar archive) as Debian's own tools write
them: debian-binary, then the control and the data archives, each owned by
root and of mode 0644. The packages check runs it.
"""

from release_model.packages import ar_headers

ORDER = ["debian-binary", "control.tar.gz", "data.tar.gz"]


def faults(path):
    members = list(ar_headers(path))
    names = [name for name, *_ in members]
    if names != ORDER:
        yield f"members {names}, not {ORDER}"
    for name, _, owner, group, mode, _ in members:
        if mode != 0o100644:
            yield f"{name} has mode {mode:o}, not 100644"
        if (owner, group) != (0, 0):
            yield f"{name} is owned by {owner}:{group}, not root"

"""The commands a Markdown document gives its reader, as written: each
line of its sh code blocks, a line ending in a backslash joined to the
next, a comment after a #, and blank lines, dropped. The checks run a
user's command from here, never a copy of their own."""

import re
from pathlib import Path


class CommandError(Exception):
    pass


def commands(path):
    text = Path(path).read_text(encoding="utf-8")
    found = []
    for block in re.findall(r"^ *```sh\n(.*?)^ *```$", text, re.MULTILINE | re.DOTALL):
        joined = re.sub(r"\\\n\s*", "", block)
        for line in joined.splitlines():
            line = re.sub(r"(^|\s+)#.*$", "", line).strip()
            if line:
                found.append(line)
    return found


def command(path, pattern):
    """The one command of the document that the pattern (a regular
    expression) finds; CommandError names none or several."""
    found = [line for line in commands(path) if re.search(pattern, line)]
    if len(found) != 1:
        raise CommandError(f"{Path(path).name}: {len(found)} commands match {pattern!r}, "
                           f"not one: {found[:3]}")
    return found[0]

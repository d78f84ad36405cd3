"""The documents as their readers meet them: a man page as man lays it
out; the commands a Markdown document gives its reader, as written: each
line of its sh code blocks, a line ending in a backslash joined to the
next, a comment after a #, and blank lines, dropped. The checks run a
user's command from here, never a copy of their own."""

import os
import re
import subprocess
from pathlib import Path


def man_page(path):
    """A man page as man lays it out, a paragraph on one line, its bold and
    underlining taken away."""
    said = subprocess.run(["man", "-l", str(path)], capture_output=True, text=True, timeout=60,
                          check=True, env=dict(os.environ, MANWIDTH="1000")).stdout
    return re.sub(r".\x08", "", said)


def blocks(text, language):
    return re.findall(rf"^ *```{language}\n(.*?)^ *```$", text, re.MULTILINE | re.DOTALL)


class CommandError(Exception):
    pass


def commands(path):
    text = Path(path).read_text(encoding="utf-8")
    found = []
    for each in blocks(text, "sh"):
        joined = re.sub(r"\\\n\s*", "", each)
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


def block(path, pattern, language="sh"):
    """The one block of the document in that language, as written, that the
    pattern finds; CommandError names none or several."""
    text = Path(path).read_text(encoding="utf-8")
    found = [each for each in blocks(text, language) if re.search(pattern, each)]
    if len(found) != 1:
        raise CommandError(f"{Path(path).name}: {len(found)} {language} blocks match "
                           f"{pattern!r}, not one")
    return found[0]

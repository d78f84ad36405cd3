"""What this machine's readelf tells of an ELF file."""

import re
import subprocess

NEEDED = re.compile(r"\(NEEDED\).*\[(.*)\]")


def readelf(path, *args):
    """readelf's listing of the file, wide, for the options given."""
    return subprocess.run(["readelf", "-W", *args, str(path)], check=True, capture_output=True,
                          text=True).stdout


def needed(path):
    """The libraries the file names as NEEDED, in its dynamic section."""
    return NEEDED.findall(readelf(path, "-d"))


def stack_flags(segments):
    """The flags of the GNU_STACK program header in readelf -l's listing
    (as "RW", "RWE"), or None where there is none, and the stack is
    executable."""
    stack = re.search(r"^\s*GNU_STACK\s.*\s(R?W?E?)\s+0x\w+$", segments, re.MULTILINE)
    return None if stack is None else stack.group(1)

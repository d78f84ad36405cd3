"""What this machine's readelf tells of an ELF file."""

import re
import subprocess


def needed(path):
    """The libraries the file names as NEEDED, in its dynamic section."""
    dynamic = subprocess.run(["readelf", "-W", "-d", str(path)], check=True, capture_output=True,
                             text=True).stdout
    return re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)

"""Checks the .deb's copyright file against LICENSE and the project: the
project's name, the license's name as Debian names it, its text whole, and
the copyright line's years and holder. The packages check runs it.
"""

import re

from release_model.licence import NAMES
from release_model.packages import Package

# LICENSE's title, and the name Debian's copyright format gives that license.
DEBIAN_NAMES = {title: debian for title, (_, debian) in NAMES.items()}


def faults(deb, license_path, project_name):
    with open(license_path, encoding="utf-8") as text:
        license_text = text.read().strip()
    title = license_text.splitlines()[0]
    holder = re.search(r"^Copyright (?:\(c\) )?(.*)$", license_text, re.MULTILINE).group(1)
    if title not in DEBIAN_NAMES:
        yield f"LICENSE is the {title!r}, whose Debian name this check does not know"
        return
    text = Package.of(deb).file(f"usr/share/doc/{project_name}/copyright").decode()
    upstream = re.search(r"^Upstream-Name: (.*)$", text, re.MULTILINE)
    if not upstream or upstream.group(1) != project_name:
        yield f"Upstream-Name: {upstream.group(1) if upstream else None!r}, not {project_name!r}"
    name = re.search(r"^License: (.*)$", text, re.MULTILINE)
    if not name or name.group(1) != DEBIAN_NAMES[title]:
        yield f"License: {name.group(1) if name else None!r}, not {DEBIAN_NAMES[title]!r}"
    stated = re.search(r"^Copyright: (.*)$", text, re.MULTILINE)
    if not stated or stated.group(1) != holder:
        yield f"Copyright: {stated.group(1) if stated else None!r}, not {holder!r}"
    # The license's text: the lines after its name, each indented by one
    # space, an empty line written " .".
    block = re.search(r"^License: .*\n((?: .*\n?)*)", text, re.MULTILINE)
    lines = [line[1:] for line in block.group(1).splitlines()] if block else []
    if "\n".join("" if line == "." else line for line in lines) != license_text:
        yield "the license's text is not LICENSE's"

"""The man page is clean, shown by man, and its exit statuses are whole.

The man page, as man shows it: mandoc finds nothing to report, man
shows it, and its exit statuses name every status the program ends with
and no status 0, which it never ends with; and no source named like a man
page holds configure placeholders, since man would show them to anyone
who opens it. A status a user looks up and does not find leaves them
guessing what ended the program. Needs the first target's man page built
(cmake --build --preset program).
"""

import re
import subprocess
from pathlib import Path

from release_checks import Finding, claims
from release_model import ROOT
from release_model.documents import man_page

READS = "build"
FINDINGS = {
    "man-page-not-built": "The first target's build holds no man page: build it "
                          "(cmake --build --preset program) before the check reads it.",
    "mandoc-reports": "mandoc -Tlint finds a fault in the man page: man may lay it out "
                      "wrongly, or lintian will report it in the .deb.",
    "man-page-not-shown": "man -l does not show the page's NAME line: the page cannot be read.",
    "exit-status-unnamed": "The man page's EXIT STATUS does not name a status or signal the "
                           "program ends with: a user who looks it up is left guessing.",
    "exit-status-zero": "The man page's EXIT STATUS says the program can end with status 0, "
                        "which it never does.",
    "exit-status-list-differs": "The statuses the man page's EXIT STATUS gives an entry each are "
                                "not those this check holds it to name (WANTED): an entry "
                                "added is unheld, a status taken from the check's list unseen.",
    "man-source-placeholder": "A man page source the tree holds carries configure placeholders "
                              "(@NAME@): man would show them to anyone who opens it. Name it as "
                              "a template (.in).",
}
# Findings no fixture row makes, and why.
UNPROVEN = {"man-page-not-built": "a state of the build, not a look"}

# Every status the program ends with, and the signals a reader most needs.
WANTED = ["1", "129", "130", "131", "141", "143", "153", "SIGPIPE", "SIGXFSZ"]


def status_faults(text):
    """What the EXIT STATUS section of a page as man shows it lacks, or says
    wrongly."""
    found = re.search(r"^EXIT STATUS\n(.*?)^EXAMPLES$", text, re.MULTILINE | re.DOTALL)
    statuses = found.group(1) if found else ""
    for wanted in WANTED:
        if not re.search(rf"(?<![\w-]){wanted}(?![\w-])", statuses):
            yield Finding("exit-status-unnamed", "the man page", f"do not name {wanted}")
    if re.search(r"(?i)(?<![\w-])(status 0|exits? (with )?0|returns? 0|0)(?![\w-])", statuses):
        yield Finding("exit-status-zero", "the man page", "its exit statuses give status 0")


def list_faults(source):
    """The page's entries (from its source) are the statuses WANTED holds,
    both ways."""
    listed = {str(status) for status, _ in claims.entries(source)}
    wanted = {each for each in WANTED if each.isdigit()}
    if listed != wanted:
        yield Finding("exit-status-list-differs", "the man page",
                      f"its entries {sorted(listed)}, the check's {sorted(wanted)}")


def check(context):
    page = context.release.targets[0].folder / "status-feed.1"
    if not page.is_file():
        return [Finding("man-page-not-built", str(page))]
    return page_faults(page) + list(placeholder_faults(ROOT))


def placeholder_faults(tree):
    """Each man page source the TREE's git holds that carries a configure
    placeholder."""
    listed = subprocess.run(["git", "ls-files", "*.[1-9]"], cwd=tree, capture_output=True,
                            text=True, check=True).stdout.split()
    for source in listed:
        if re.search(r"@[A-Z_]*@", (Path(tree) / source).read_text(encoding="utf-8")):
            yield Finding("man-source-placeholder", source)


def page_faults(page):
    """A built page's findings: mandoc's, man's, its statuses'."""
    faults = []
    lint = subprocess.run(["mandoc", "-Tlint", "-W", "warning", str(page)], capture_output=True,
                          text=True, timeout=60)
    if lint.returncode != 0 or lint.stdout or lint.stderr:
        faults.append(Finding("mandoc-reports", str(page),
                              " ".join((lint.stdout + lint.stderr).split())[:300]))
    text = man_page(page)
    if "status-feed - write a fixed block" not in text:
        faults.append(Finding("man-page-not-shown", str(page)))
    faults += status_faults(text)
    faults += list_faults(page.read_text(encoding="utf-8"))
    return faults

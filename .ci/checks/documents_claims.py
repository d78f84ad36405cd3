#!/usr/bin/python3
"""Holds what the README, the man page and the .deb's description say
against what the program and the build do:

- every exit status above 128 that they give comes with its cause (a key,
  kill(1) or a signal's name), and is 128 plus that signal's number, as
  this system numbers it; a key's signal is the one this system's
  terminals send for it;
- no status 0, which the program never ends with;
- every size of a pass they give is the program's (run here) or, said of
  Windows, that with each newline a CR LF;
- every package or folder name the README gives (with its version) is one
  the build made;
- the .deb's description names no status the man page does not give, and
  says of no ending without its cause.

Usage: .ci/checks/documents_claims.py README MAN_PAGE PROGRAM PACKAGE...
  MAN_PAGE is the built man page, PROGRAM the built program, PACKAGE the
  packages built (the .deb among them).
"""

import os
import re
import signal
import subprocess
import sys
import termios
from pathlib import Path


# kill(1) sends SIGTERM unless told otherwise.
KILL_SIGNAL = signal.SIGTERM
# A status that a signal gives, and what the documents name as its cause.
STATUS = re.compile(r"\b(1[2-5][0-9])\b")
CAUSE = re.compile(r"Ctrl-\\e|Ctrl-\\|Ctrl-[A-Z]\b|\bSIG[A-Z]+\b|\bkill\b")


def key_signals():
    """The signal this system's terminals send for each control key."""
    leader, follower = os.openpty()
    try:
        cc = termios.tcgetattr(follower)[6]
    finally:
        os.close(leader)
        os.close(follower)
    return {cc[termios.VINTR]: signal.SIGINT, cc[termios.VQUIT]: signal.SIGQUIT,
            cc[termios.VSUSP]: signal.SIGTSTP}


def signal_of(cause, keys):
    if cause == "kill":
        return KILL_SIGNAL
    if cause.startswith("SIG"):
        return getattr(signal, cause, None)
    letter = cause.removeprefix("Ctrl-").replace("\\e", "\\")
    return keys.get(bytes([ord(letter.upper()) ^ 0x40]))


def wrong_status(status, cause, keys, where):
    """What is wrong with giving `status` for `cause`, or None."""
    sig = signal_of(cause, keys)
    if sig is not None and 128 + sig == status:
        return None
    return f"{where}: status {status} for {cause}, which ends it with " \
           f"{128 + sig if sig is not None else 'no status'}"


def entries(source):
    """The man page's exit statuses, from its source: each ".TP", ".B N"
    and the text after it, up to the next paragraph."""
    section = source[source.index(".SH EXIT STATUS"):]
    section = section[:section.index(".SH", 1)]
    return [(int(status), text) for status, text in
            re.findall(r"^\.TP\n\.B (\d+)\n(.*?)(?=^\.TP|^\.PP|\Z)", section,
                       re.MULTILINE | re.DOTALL)]


def entry_statuses(source, keys):
    """Each entry above 128 names its causes, and each gives its status."""
    for status, text in entries(source):
        if status <= 128:
            continue
        causes = CAUSE.findall(text)
        if not causes:
            yield f"man page: status {status} with no cause: {text.strip()[:80]!r}"
        yield from filter(None, (wrong_status(status, cause, keys, "man page")
                                 for cause in causes))


def statuses(text, where, keys):
    """Each status above 128 against the nearest cause before it in its
    clause (back to the last status, or the sentence's start)."""
    start = 0
    for match in STATUS.finditer(text):
        status = int(match.group(1))
        clause = re.split(r"[.;:](?:\s|$)", text[start:match.start()])[-1]
        start = match.end()
        causes = CAUSE.findall(clause)
        if not causes:
            yield f"{where}: status {status} with no cause before it: {clause[-80:]!r}"
            continue
        wrong = wrong_status(status, causes[-1], keys, where)
        if wrong:
            yield wrong


def no_status_0(text, where):
    if re.search(r"\b(status|exits? with|returns?)\s+0\b|^\s*0\s*$", text, re.MULTILINE):
        yield f"{where}: says it can end with status 0"


def pass_sizes(text, where, program):
    run = subprocess.run(f"'{program}' | head -n 6", shell=True, capture_output=True,
                         timeout=60, check=False)
    native = len(run.stdout)
    windows = native + run.stdout.count(b"\n")
    for sentence in re.split(r"(?<=[.;])\s", text):
        for size in re.findall(r"\b(\d+)[- ]bytes?\b|\b(\d+) on Windows", sentence):
            size = int(size[0] or size[1])
            if size == windows and "Windows" in sentence:
                continue
            if size != native:
                yield f"{where}: a pass of {size} bytes, where it writes {native} " \
                      f"({windows} on Windows): {sentence.strip()[:100]!r}"


def package_names(text, where, packages):
    made = {Path(p).name for p in packages}
    folders = {re.sub(r"\.(tar\.gz|zip)$", "", name) for name in made}
    for name in re.findall(r"status-feed[-_]\d+\.\d+\.\d+[A-Za-z0-9_.-]*", text):
        name = name.rstrip(".")
        if name not in made and name not in folders:
            yield f"{where}: {name}, which the build does not make"


def description(packages, page_statuses):
    debs = [p for p in packages if p.endswith(".deb")]
    for deb in debs:
        text = subprocess.run(["dpkg-deb", "-f", deb, "Description"], capture_output=True,
                              text=True, timeout=60, check=True).stdout
        where = f"{Path(deb).name}'s description"
        for status in re.findall(r"status (\d+)", text):
            if int(status) not in page_statuses:
                yield f"{where}: status {status}, which the man page does not give"
        yield from endings_without_cause(text, where)


def endings_without_cause(text, where):
    """Each sentence that says the program ends, with nothing of why."""
    for sentence in re.split(r"(?<=\.)\s+", text):
        ending = re.search(r"\b(stops|ends|exits|quits|returns)\b", sentence)
        cause = re.search(r"fail|reader|gone|signal|SIG|Ctrl|kill|limit|outside|closed|full",
                          sentence)
        if ending and not cause:
            yield f"{where}: it {ending.group(1)} with no cause: {sentence.strip()[:100]!r}"


# A description that says it ends with no cause, between sentences that are
# right, one space after its full stop: what the check must fail on.
WRONG_DESCRIPTION = ("status-feed writes the same lines again and again.  It stops at the end "
                     "of a run. When standard output fails, it exits with status 1.")


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    readme_path, page_path, program, *packages = sys.argv[1:]
    readme = Path(readme_path).read_text(encoding="utf-8")
    source = Path(page_path).read_text(encoding="utf-8")
    page = subprocess.run(["man", "-l", page_path], capture_output=True, text=True, timeout=60,
                          check=True, env=dict(os.environ, MANWIDTH="1000")).stdout
    page = re.sub(r".\x08", "", page)
    # Outside its list of exit statuses, the page says them as the README
    # does, each after its cause.
    exit_status = page[page.index("\nEXIT STATUS"):page.index("\nWINDOWS")]
    rest = page.replace(exit_status, "")
    page_statuses = {status for status, _ in entries(source)}
    keys = key_signals()
    faults = [*statuses(readme, "README", keys), *statuses(rest, "man page", keys),
              *entry_statuses(source, keys),
              *no_status_0(exit_status, "man page"), *no_status_0(readme, "README"),
              *pass_sizes(readme, "README", program), *pass_sizes(page, "man page", program),
              *package_names(readme, "README", packages), *description(packages, page_statuses)]
    if not any("It stops at the end" in fault
               for fault in endings_without_cause(WRONG_DESCRIPTION, "")):
        faults.append("documents_claims.py passes a description that says it stops with no "
                      "cause")
    for fault in faults:
        print(fault, file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()

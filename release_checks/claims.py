"""Holds what the README, the man page and the .deb's description say
against what the program and the build do:

- every exit status above 128 that they give comes with its cause (a key,
  kill(1) or a signal's name), and is 128 plus that signal's number, as
  this system numbers it; a key's signal is the one this system's
  terminals send for it;
- no status 0, which the program never ends with;
- every size of a pass they give is the program's (run here) or, said of
  Windows, that with each newline a CR LF;
- the README's sample and the man page's pass are what the program
  writes;
- every package or folder name the README gives (with its version) is one
  the build made;
- the .deb's description names no status the man page does not give, and
  says of no ending without its cause;
- every file or folder of the tree that the README and the maintainers'
  documents name is there.

The documents check runs it (faults()): each look yields its findings as
"WHERE: WHAT" lines, named where faults() gathers them.
"""

import functools
import os
import re
import shlex
import signal
import subprocess
import tarfile
import termios
from pathlib import Path, PurePosixPath

from release_checks import named
from release_model import ROOT
from release_model.documents import man_page
from release_model.facts import facts
from release_model.packages import Deb, Package

FINDINGS = {
    "status-cause-wrong": "A document gives a status above 128 with no cause before it, or "
                          "one that is not 128 plus the number of its cause's signal: a user "
                          "reading it is told wrong what ended the program.",
    "status-zero": "A document says the program can end with status 0, which it never does.",
    "exit-status-entry-wrong": "The man page's EXIT STATUS gives a status of 128 or less that "
                               "is not the failure's, 1.",
    "windows-status-wrong": "The man page's WINDOWS section gives another status, console code "
                            "or %ERRORLEVEL% than a Windows console ends the program with.",
    "status-not-in-man-page": "The README gives a status that the man page's EXIT STATUS does "
                              "not list.",
    "section-unknown": "A document has a section that no look knows: say in claims.py what it "
                       "holds, so that the looks read it.",
    "pass-size-wrong": "A document gives a pass's size other than the program's (or, said of "
                       "Windows, that with a CR a line).",
    "sample-not-the-programs": "The README's sample or the man page's pass is not what the "
                               "program writes.",
    "package-name-unknown": "A document names a package or folder with a version that the "
                            "build does not make.",
    "package-table-wrong": "The README's table of packages names one the build does not make, "
                           "puts one on another target's row, or leaves one out.",
    "archive-path-wrong": "The README gives a path into the .tar.gz that it does not hold, or "
                          "installs a man page where man does not look.",
    "description-wrong": "A .deb's description or the project's gives a status the man page "
                         "does not, an ending without its cause, or sends a text to the wrong "
                         "stream.",
    "wait-not-the-harness": "TESTING gives a wait (N s) that is none of the harness's own "
                            "(tests/harness/waiting.hpp): a maintainer who reads why a case "
                            "failed is told another time than it waited.",
    "readme-path-not-packaged": "The README names a path below a package's top folder "
                                "(share/..., bin/...) that the .tar.gz does not hold.",
    "file-name-unknown": "A document names a file of the program (status-feed.NAME) that no "
                         "package holds and the tree does not: a user looks for it in vain.",
    "limit-not-the-harness": "TESTING's sizes of what a case reads and lets the program "
                             "write are not the harness's limits (tests/harness/limits.hpp), "
                             "one for one, in order.",
    "pass-count-wrong": "A document's head -n keeps another number of lines than the passes "
                        "it says it keeps, at the program's lines a pass.",
    "requirement-wrong": "The README asks for another CMake than the build's "
                         "cmake_minimum_required.",
    "named-path-missing": "A document names a file or folder of the tree that the tree does not "
                          "hold: a maintainer who looks for it finds nothing.",
}


# kill(1) sends SIGTERM unless told otherwise.
KILL_SIGNAL = signal.SIGTERM
# A status that a signal gives, and what the documents name as its cause.
STATUS = re.compile(r"\b(1[2-5][0-9])\b")
CAUSE = re.compile(r"Ctrl-\\e|Ctrl-\\|Ctrl-[A-Z]\b|\bSIG[A-Z]+\b"
                   r"|\bkill(?:\s+-s\s+\w+|\s+-\w+)?\b")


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
    if cause.startswith("kill"):
        named = cause.split()[-1].lstrip("-")
        if named == "kill":
            return KILL_SIGNAL
        if named.isdigit():
            return int(named)
        return getattr(signal, named if named.startswith("SIG") else "SIG" + named, None)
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


# Every ending that is no signal's is a failure of its output: status 1.
FAILURE_STATUS = 1
# What the Windows console's default handling ends a program with, as the
# system defines it.
STATUS_CONTROL_C_EXIT = 0xC000013A


def entry_failures(source):
    """Each entry of 128 or less is the failure status."""
    for status, text in entries(source):
        if status <= 128 and status != FAILURE_STATUS:
            yield (f"man page: EXIT STATUS gives status {status} ({text.strip()[:60]!r}), "
                   f"which no ending gives: a failure ends it with {FAILURE_STATUS}")


def windows_statuses(page):
    """The WINDOWS section: a status it gives is the failure status, and
    the console's exit code as cmd shows it is that code as a signed
    number."""
    section = page[page.index("\nWINDOWS"):page.index("\nEXAMPLES")]
    for status in re.findall(r"\bstatus (\d+)", section):
        if int(status) != FAILURE_STATUS:
            yield (f"man page: WINDOWS gives status {status}, where a failure or a gone "
                   f"reader ends it with {FAILURE_STATUS}")
    codes = re.findall(r"\(0x([0-9A-Fa-f]{8})\)", section)
    if [int(code, 16) for code in codes] != [STATUS_CONTROL_C_EXIT]:
        yield (f"man page: WINDOWS gives the console's exit code as {codes}, where it is "
               f"{STATUS_CONTROL_C_EXIT:#X}")
    shown = STATUS_CONTROL_C_EXIT - (1 << 32)
    for number in re.findall(r"%ERRORLEVEL%\s+(-?\d+)", section.replace("\u2212", "-")):
        if int(number) != shown:
            yield f"man page: WINDOWS says cmd shows %ERRORLEVEL% {number}, where it shows {shown}"


def readme_statuses(readme, page_statuses):
    """Every status the README gives is one the man page lists."""
    found = re.findall(r"\(\**(\d+)\**\)|status \**(\d+)\**", readme)
    for status in sorted({int(s) for pair in found for s in pair if s}):
        if status not in page_statuses:
            yield f"README: status {status}, which the man page's EXIT STATUS does not list"


@functools.lru_cache(maxsize=None)
def built_facts(package):
    """The facts of the build folder a package was made in (for one made
    from several, as the container image is, its own few), read once."""
    folder = Path(package).parent
    return facts(folder) if (folder / "release-facts.txt").exists() else {}


def table_rows(readme):
    """The README's table of packages: (its system cell, the names in its
    package cell), a row each."""
    return [(system, re.findall(r"`([^`]+)`", package)) for system, package in
            re.findall(r"^\| (.+?) \| (.*`status-feed[^|]*) \|$", readme, re.MULTILINE)]


def words(text):
    return set(re.findall(r"[a-z0-9_/.]+", text.lower().replace("-", "_")))


def names_target(system, facts, every):
    """Whether a row's system cell names the package's target: its
    processor or Debian architecture; for the image, every platform."""
    if "processor" not in facts:
        platforms = {f["oci_platform"] for f in every if f.get("oci_platform")}
        return platforms <= set(re.findall(r"[a-z0-9]+/[a-z0-9/]+", system.lower()))
    return bool(words(system) & {facts["processor"].lower(), facts["debian_architecture"]} - {""})


def package_table(readme, packages):
    """Every package made is in the table, on a row of its own target; every
    name in the table is made."""
    made = {Path(p).name: p for p in packages}
    every = [built_facts(p) for p in packages]
    listed = {}
    for system, names in table_rows(readme):
        for name in names:
            listed.setdefault(name, []).append(system)
            if name not in made:
                yield f"README's table: {name} ({system}), which the build does not make"
            elif not names_target(system, built_facts(made[name]), every):
                yield f"README's table: {name} on the row \"{system}\", which is not its target's"
    for name in made:
        if name not in listed:
            yield f"README's table: no row for {name}, which the build makes"


def archive_paths(readme, packages):
    """Every path into an unpacked .tar.gz the README gives is in it, and a
    man page it installs goes to its section's folder."""
    archives = {Path(p).name.removesuffix(".tar.gz"): p for p in packages
                if p.endswith(".tar.gz")}
    for folder, path in re.findall(r"\b(status-feed-\d[\w.-]*?)/([\w./-]+)", readme):
        archive = archives.get(folder)
        if archive is None:
            continue
        with tarfile.open(archive) as tar:
            if f"{folder}/{path}" not in tar.getnames():
                yield f"README: {folder}/{path}, which {Path(archive).name} does not hold"
    for target in re.findall(r"(?<!\S)(/\S*?/man/\S*\.(\d)\.gz)\b", readme):
        if f"/man{target[1]}/" not in target[0]:
            yield f"README: a man page installed as {target[0]}, where man looks in man{target[1]}/"


def what_goes_where(text, where):
    """Each sentence that says where it writes: the status lines to standard
    output, the failure's reason to standard error."""
    for sentence in re.split(r"(?<=\.)\s+", " ".join(text.split())):
        lines = re.search(r"\b(status lines|lines|block|passes?)\b", sentence)
        reason = re.search(r"\b(reason|failure line|names? the)\b", sentence)
        if lines and not reason and "standard error" in sentence:
            yield f"{where}: the status lines to standard error: {sentence[:100]!r}"
        if reason and re.search(r"\b(on|to) standard output\b", sentence):
            yield f"{where}: the failure's reason to standard output: {sentence[:100]!r}"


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


def first_lines(program, count):
    """The first COUNT lines the program writes (head's leaving ends it)."""
    return subprocess.run(f"{shlex.quote(str(program))} | head -n {count}", shell=True,
                          capture_output=True, timeout=60, check=False).stdout


def pass_sizes(text, where, program):
    first = first_lines(program, 6)
    native = len(first)
    windows = native + first.count(b"\n")
    for sentence in re.split(r"(?<=[.;])\s", text):
        for size in re.findall(r"\b(\d+)[- ]bytes?\b|\b(\d+) on Windows", sentence):
            size = int(size[0] or size[1])
            if size == windows and "Windows" in sentence:
                continue
            if size != native:
                yield f"{where}: a pass of {size} bytes, where it writes {native} " \
                      f"({windows} on Windows): {sentence.strip()[:100]!r}"


COUNTS = {"one": 1, "two": 2, "three": 3, "four": 4, "five": 5, "six": 6, "seven": 7,
          "eight": 8, "nine": 9, "ten": 10, "hundred": 100, "thousand": 1000}


def pass_lines(program):
    """How many lines a pass of the program is, read from what it writes:
    the shortest run of lines that its next lines repeat."""
    lines = first_lines(program, 64).decode().splitlines()
    return next((length for length in range(1, len(lines) // 2 + 1)
                 if lines[:length] == lines[length:2 * length]), None)


def number(word):
    return COUNTS.get(word.lower()) or (int(word) if word.isdigit() else None)


# What a sentence says a head -n keeps: passes ("the first two passes",
# "the first pass") or lines ("has read six lines").
KEEPS = re.compile(r"first (?:(\w+) passes|(pass)\b)|read (\w+) lines")


def pass_counts(text, where, per_pass):
    """Every `head -n N` said (on its line or the three before it) to keep
    a number of passes keeps that many of the program's passes; said to
    keep a number of lines, that many."""
    lines = text.splitlines()
    for at, line in enumerate(lines):
        for match in re.finditer(r"head -n (\d+)", line):
            kept = match.group(1)
            said = KEEPS.findall(line[match.end():]) or \
                KEEPS.findall(" ".join(lines[max(0, at - 3):at]))
            for passes, one, count in said:
                wanted = per_pass * (1 if one else (number(passes) or 0)) if passes or one \
                    else number(count)
                if wanted != int(kept):
                    yield f"{where}: head -n {kept} for " + \
                        (f"{count} lines" if count else f"the first {passes} passes" if passes
                         else "the first pass") + \
                        f", where a pass is {per_pass} lines: {line.strip()[:80]!r}"


# Every section of each document, and what its looks read there beyond
# what they read everywhere (sizes, package names, statuses with their
# causes, no status 0): a section not named here fails the check until a
# maintainer says what it holds.
MAN_SECTIONS = {
    "NAME": "the summary",
    "SYNOPSIS": "the command",
    "DESCRIPTION": "the pass as the program writes it, where each text goes",
    "EXIT STATUS": "each status's entry, read from the page's source",
    "IN A CONTAINER": "statuses with their causes",
    "WINDOWS": "the Windows status, console code and cmd's number",
    "EXAMPLES": "commands, statuses with their causes",
    "SEE ALSO": "other pages",
}
README_SECTIONS = {
    "": "the pass as the program writes it, its size",
    "Ending it": "statuses with their causes, the failure line",
    "Install": "the packages' table and names, the .tar.gz's paths",
    "Verify a download": "the signed release's file names; its fingerprint and verify block are "
                         "the signatures check's",
    "In a container": "statuses with their causes, the image's commands",
    "Build from source": "the build and test commands",
    "More": "where the other documents are",
}


def man_sections(page):
    """The rendered man page's sections, by heading, in order."""
    found = {}
    name = None
    for line in page.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ,]*[A-Z]", line):
            name = line
            found[name] = ""
        elif name is not None:
            found[name] += line + "\n"
    return found


def readme_sections(readme):
    found = {"": ""}
    name = ""
    for line in readme.splitlines():
        if line.startswith("## "):
            name = line[3:].strip()
            found[name] = ""
        else:
            found[name] += line + "\n"
    return found


def unknown_sections(sections, known, where):
    for name in sections:
        if name not in known:
            yield (f"{where}: a section {name!r} that the checks do not know: say in "
                   f"claims.py what it holds")


def man_page_faults(page, keys):
    """Every section known; each status outside EXIT STATUS's list (whose
    entries are read from the source) after its cause."""
    sections = man_sections(page)
    yield from named("section-unknown", unknown_sections(sections, MAN_SECTIONS, "man page"))
    for name, text in sections.items():
        if name != "EXIT STATUS":
            yield from named("status-cause-wrong", statuses(text, f"man page, {name}", keys))
    yield from named("status-zero", no_status_0(sections.get("EXIT STATUS", ""), "man page"))


def program_start(program):
    """The first pass the program writes, and the next line."""
    return first_lines(program, 7).decode()


def shown_passes(readme, page, program):
    """The README's sample is the program's first pass and the line after
    it, then "..."; the man page shows the pass's five lines, each alone
    on its line, in order."""
    start = program_start(program)
    sample = re.search(r"^```\n(.*?)^```$", readme, re.MULTILINE | re.DOTALL)
    if sample is None or sample.group(1) != start + "...\n":
        shown = sample.group(1).splitlines()[:7] if sample else "no sample"
        yield f"README: its sample is not the program's first pass and the line after it: {shown}"
    lines = [line.strip() for line in page.splitlines()]
    wanted = start.splitlines()[:5]
    if not any(lines[at:at + 5] == wanted for at in range(len(lines))):
        yield f"man page: it does not show the pass's five lines: {wanted}"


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
        text = Deb(deb).control().get("Description", "")
        where = f"{Path(deb).name}'s description"
        for status in re.findall(r"status (\d+)", text):
            if int(status) not in page_statuses:
                yield f"{where}: status {status}, which the man page does not give"
        yield from endings_without_cause(text, where)
        yield from what_goes_where(text, where)
    descriptions = {built_facts(p).get("description") for p in packages} - {None}
    for text in sorted(descriptions):
        yield from what_goes_where(text, "the project's description")


def endings_without_cause(text, where):
    """Each sentence that says the program ends, with nothing of why."""
    for sentence in re.split(r"(?<=\.)\s+", text):
        ending = re.search(r"\b(stops|ends|exits|quits|returns)\b", sentence)
        cause = re.search(r"fail|reader|gone|signal|SIG|Ctrl|kill|limit|outside|closed|full",
                          sentence)
        if ending and not cause:
            yield f"{where}: it {ending.group(1)} with no cause: {sentence.strip()[:100]!r}"


# The tree's own folders and files at its top: a path a document names
# that begins with one is the tree's.
TOP = ("src/", "cmake/", "tests/", "doc/", "packaging/", "release_model/", "release_checks/",
       ".ci/", "bench/",
       "toolchains/", "windows/")
TOP_FILES = ("CMakeLists.txt", "CMakePresets.json", "CHANGELOG.md", "LICENSE", "README.md")


def tracked():
    """Every file git tracks, and every folder holding one."""
    files = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True,
                           check=True).stdout.split()
    folders = {str(Path(name).parent) + "/" for name in files}
    folders |= {folder.rsplit("/", 2)[0] + "/" for folder in folders if folder.count("/") > 1}
    return set(files), folders


def named_paths(text, where, tree, shipped=frozenset()):
    """Every file or folder of the tree a document names in code (a
    command's first word too) is there; a bare file name (`sinks.cpp`) is
    some file's of the tree, or of what the release ships (SHIPPED).
    Names with a placeholder (NAME, TRIPLE) or a pattern in them stand for
    others, and are not read."""
    files, folders = tree
    names = {Path(name).name for name in files}
    for span in re.findall(r"`([^`\n]+)`", text):
        word = span.split()[0]
        if re.search(r"[A-Z]{3,}|\*|\$|\.\.", word.removeprefix("CMake").removesuffix(".md")):
            continue
        if word.startswith(TOP) or word in TOP_FILES:
            if word.rstrip("/") not in files and word.rstrip("/") + "/" not in folders:
                yield f"{where}: names {word}, which the tree does not hold"
        elif re.fullmatch(r"[\w-]+\.(py|cpp|hpp|cmake|in|roff|sh|json|yaml)", word) and \
                word not in names and word not in shipped:
            yield f"{where}: names {word}, which no file of the tree is"


def requirements(readme, cmake_lists):
    """The CMake the README asks for ("CMake 3.25 or later") is the one
    CMakeLists.txt requires."""
    required = re.search(r"^cmake_minimum_required\(VERSION ([\d.]+)\)", cmake_lists, re.MULTILINE)
    for said in re.findall(r"CMake ([\d.]+) or later", " ".join(readme.split())):
        if required is None or said != required.group(1):
            yield f"README: CMake {said} or later, where CMakeLists.txt requires " \
                  f"{required.group(1) if required else 'none'}"


# The harness's limits on what a case reads and lets the program write.
LIMITS = ROOT / "tests/harness/limits.hpp"
SHIFTS = {"10": "KiB", "20": "MiB"}


def harness_limits(testing, harness):
    """The sizes TESTING gives ("16 MiB", "4 KiB"), in order, are the
    harness's limits, in the order it declares them."""
    held = [f"{value} {SHIFTS[shift]}" for value, shift in re.findall(
        r"^inline constexpr std::size_t \w+ = std::size_t\{(\d+)\} << (10|20);$", harness,
        re.MULTILINE)]
    said = re.findall(r"\b\d+ [KM]iB\b", " ".join(testing.split()))
    if said != held:
        yield f"TESTING: sizes {', '.join(said)}, where the harness's limits are " \
              f"{', '.join(held)}"


# The harness's waits, as it writes them.
WAITS = ROOT / "tests/harness/waiting.hpp"


def harness_waits(testing, harness):
    """Every "N s" TESTING gives is one of the harness's waits in seconds."""
    held = {int(value) for value in re.findall(
        r"^inline constexpr std::chrono::seconds \w+\{(\d+)\};$", harness, re.MULTILINE)}
    for sentence in re.split(r"(?<=[.;])\s", " ".join(testing.split())):
        for value in re.findall(r"\b(\d+) s\b", sentence):
            if int(value) not in held:
                yield f"TESTING: a wait of {value} s, where the harness's are {sorted(held)} s: " \
                      f"{sentence[:100]!r}"


def packaged_paths(readme, packages):
    """Every path the README gives below a .tar.gz's top folder (share/...,
    bin/...) is in the .tar.gz."""
    archives = [Package.of(p) for p in packages if p.endswith(".tar.gz")]
    held = {member.name.split("/", 1)[1].rstrip("/") for archive in archives[:1]
            for member in archive.members() if "/" in member.name}
    for path in sorted(set(re.findall(r"(?<![\w/.-])((?:share|bin)/[\w./-]*\w)", readme))):
        if archives and path not in held:
            yield f"README: {path}, which {archives[0].name} does not hold below its top folder"


def file_names(text, where, known):
    """Every file of the program a document names alone (`status-feed.html`)
    is one a package holds, or the tree's."""
    for span in re.findall(r"`([^`\n]+)`", text):
        if re.fullmatch(r"status-feed\.[\w.]+", span) and span not in known:
            yield f"{where}: names {span}, which no package holds and the tree does not"


def shipped_names(packages):
    """The names of the files the packages hold (a man page's with and
    without its .gz), and the tree's."""
    names = {Path(name).name for name in tracked()[0]}
    for package in packages:
        if package.endswith((".deb", ".tar.gz", ".zip")):
            for member in Package.of(package).members():
                name = PurePosixPath(member.name).name
                names |= {name, name.removesuffix(".gz")}
    return names


def faults(readme_path, page_path, program, packages, published=()):
    """Every finding of the README, the built man page at PAGE_PATH and the
    .deb's description, against the built PROGRAM and the PACKAGES (and,
    for the names it gives, every other file the release PUBLISHED)."""
    readme = Path(readme_path).read_text(encoding="utf-8")
    source = Path(page_path).read_text(encoding="utf-8")
    page = man_page(page_path)
    page_statuses = {status for status, _ in entries(source)}
    keys = key_signals()
    per_pass = pass_lines(program)
    looks = [
        ("status-cause-wrong", statuses(readme, "README", keys)),
        ("status-cause-wrong", entry_statuses(source, keys)),
        ("section-unknown", unknown_sections(readme_sections(readme), README_SECTIONS, "README")),
        ("status-zero", no_status_0(readme, "README")),
        ("pass-size-wrong", pass_sizes(readme, "README", program)),
        ("pass-size-wrong", pass_sizes(page, "man page", program)),
        ("pass-count-wrong", pass_counts(readme, "README", per_pass)),
        ("pass-count-wrong", pass_counts(page, "man page", per_pass)),
        ("requirement-wrong", requirements(readme, (ROOT / "CMakeLists.txt").read_text(
            encoding="utf-8"))),
        ("package-name-unknown", package_names(readme, "README", [*packages, *published])),
        ("description-wrong", description(packages, page_statuses)),
        ("exit-status-entry-wrong", entry_failures(source)),
        ("windows-status-wrong", windows_statuses(page)),
        ("status-not-in-man-page", readme_statuses(readme, page_statuses)),
        ("package-table-wrong", package_table(readme, packages)),
        ("archive-path-wrong", archive_paths(readme, packages)),
        ("sample-not-the-programs", shown_passes(readme, page, program)),
        ("wait-not-the-harness", harness_waits((ROOT / "doc/TESTING.md").read_text(
            encoding="utf-8"), WAITS.read_text(encoding="utf-8"))),
        ("limit-not-the-harness", harness_limits((ROOT / "doc/TESTING.md").read_text(
            encoding="utf-8"), LIMITS.read_text(encoding="utf-8"))),
        ("readme-path-not-packaged", packaged_paths(readme, packages)),
    ]
    found = [*man_page_faults(page, keys)]
    for name, look in looks:
        found += named(name, look)
    tree = tracked()
    known = shipped_names([*packages, *(p for p in published if p.endswith(".tar.gz"))])
    for document in ("README.md", "doc/HACKING.md", "doc/TESTING.md", "doc/RELEASING.md"):
        text = (ROOT / document).read_text(encoding="utf-8")
        found += named("named-path-missing", named_paths(text, document, tree, known))
        found += named("file-name-unknown", file_names(text, document, known))
    return found

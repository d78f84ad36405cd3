"""Reads the Windows manual's text as a browser lays it out (pdftotext
-layout of the page the browser printed) and names every way it fails its
readers:

- what they see comes first: running it in cmd and in PowerShell, then
  pipes and files, stopping it, and the exit codes;
- its exit codes are exactly those a Windows console gives it: 1 after a
  failed write (the failure line shown, indented under its entry), 1 when
  the reader of its pipe has gone, and -1073741510 (0xC000013A) for
  Ctrl-C, Ctrl+Break and closing the window, as %ERRORLEVEL% and
  $LASTEXITCODE print it;
- CR LF and a pass's size with them (the texts' bytes, and a CR a line);
- each findstr example finds a line the program writes;
- nothing that only a POSIX system has: signal names, statuses of 129 and
  above, head, ulimit, Ctrl-Z, fg, kill, stty, nohup, sudo, apt, and
  paths such as /dev/full or ~/.

The windows-manual check runs it (faults()).
"""

import re

from release_model.texts import failure_prefix, lines, pass_text

ORDER = ["IN CMD AND POWERSHELL", "PAGES, PIPES AND FILES", "STOPPING IT", "EXIT STATUS"]
POSIX = re.compile(r"\bSIG[A-Z]+\b|\b1[2-5][0-9]\b|\bhead\b|\bulimit\b|Ctrl-Z|\bfg\b|\bkill\b|"
                   r"\bstty\b|\bnohup\b|\bsudo\b|\bapt(-get)?\b|"
                   # A POSIX path: a root folder, or the home folder's ~/.
                   r"(?<![\w:.\\])/(dev|etc|usr|bin|sbin|proc|tmp|var|home|opt|root)\b|(?<!\w)~/")
FAILURE = failure_prefix()
# What a Windows console ends a program with on Ctrl-C, Ctrl+Break and its
# window's closing, as the system defines it, and how cmd and PowerShell
# print it (a signed number); and Windows' own words for a full disk
# (ERROR_DISK_FULL), which the program's failure line gives after its own.
STATUS_CONTROL_C_EXIT = 0xC000013A
SHOWN_CODE = STATUS_CONTROL_C_EXIT - (1 << 32)
DISK_FULL = "There is not enough space on the disk."


def section(text, name):
    start = text.find(f"\n{name}\n")
    if start < 0:
        return ""
    rest = text[start + len(name) + 2:]
    end = re.search(r"\n[A-Z][A-Z ,]+\n", rest)
    return rest[:end.start()] if end else rest


# Its other sections, in which the looks read only what they read
# everywhere (nothing only a POSIX system has): a section not named here
# or in ORDER fails the check until a maintainer says what it holds.
OTHER_SECTIONS = ["NAME", "NOTES", "SEE ALSO"]


def faults(text):
    for name in re.findall(r"^([A-Z][A-Z ,]*[A-Z])$", text, re.MULTILINE):
        if name not in ORDER + OTHER_SECTIONS and not name.startswith("STATUS-FEED"):
            yield f"a section {name!r} that the checks do not know: say in manual_text.py what it holds"
    places = [text.find(f"\n{name}\n") for name in ORDER]
    if -1 in places or places != sorted(places):
        yield f"its sections are not, in this order: {', '.join(ORDER)}"
    shown = section(text, "IN CMD AND POWERSHELL")
    for said in ("bin\\status-feed.exe", ".\\bin\\status-feed.exe", lines()[0],
                 "CR LF", f"{len(pass_text().replace(chr(10), chr(13) + chr(10)))} bytes"):
        if said not in shown:
            yield f"IN CMD AND POWERSHELL does not show {said!r}"
    stopping = section(text, "STOPPING IT")
    for said in ("Ctrl-C", "Ctrl+Break", "Closing the console window", "0xC000013A",
                 "%ERRORLEVEL% -1073741510", "$LASTEXITCODE -1073741510"):
        if said not in " ".join(stopping.split()):
            yield f"STOPPING IT does not say {said!r}"
    exits = section(text, "EXIT STATUS")
    entries = re.findall(r"^(-?\d+)\n((?:[ \t]+\S.*\n?)+)", exits, re.MULTILINE)
    codes = [code for code, _ in entries]
    if codes != ["1", "1", "-1073741510"]:
        yield f"its exit codes are {codes}, not 1, 1 and -1073741510"
    causes = {"1": ("full disk", "reader of its pipe has gone"),
              "-1073741510": ("0xC000013A", "Ctrl-C", "Ctrl+Break", "closing")}
    for code, body in entries:
        flat = " ".join(body.split())
        if not any(cause in flat for cause in causes.get(code, ())):
            yield f"exit code {code} names no cause: {flat[:80]!r}"
    example = [line for line in exits.splitlines() if FAILURE in line]
    if not example or not example[0].startswith((" ", "\t")):
        yield f"the failure line is not shown under its entry: {example[:1]}"
    for code in re.findall(r"\b0x[0-9A-Fa-f]{8}\b", text):
        if int(code, 16) != STATUS_CONTROL_C_EXIT:
            yield f"the code {code}, where a console's Ctrl-C gives {STATUS_CONTROL_C_EXIT:#X}"
    for number in re.findall(r"(?<![\w.])-\d{6,}\b", text.replace("\u2212", "-")):
        if int(number) != SHOWN_CODE:
            yield f"the exit code {number}, where cmd and PowerShell show {SHOWN_CODE}"
    for line in (line.strip() for line in text.splitlines() if FAILURE in line):
        if line != f"{FAILURE}: {DISK_FULL}":
            yield f"its failure line {line[:100]!r} is not the program's on a full disk, " \
                  f"{FAILURE}: {DISK_FULL}"
    for word in re.findall(r"\bfindstr\s+(\S+)", text):
        if not any(word in line for line in lines()):
            yield f"its example findstr {word} finds no line the program writes"
    for match in POSIX.finditer(text):
        line = text[text.rfind("\n", 0, match.start()) + 1:text.find("\n", match.end())]
        yield f"{match.group(0)!r}, which only a POSIX system has: {line.strip()[:80]!r}"

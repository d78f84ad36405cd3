"""The .zip's manual, as a browser shows it, is one for Windows users.

The Windows manual as its readers see it: each .zip's status-feed.html
opened in a real browser (headless Chromium), printed as the browser lays
it out, and its text read (manual_text.py): what they see first, how to
stop it, its exit codes as cmd and PowerShell print them, nothing only a
POSIX system has, every section known. A Windows user who is told to send
the output to /dev/full, or to expect status 130, is told wrong. Needs
chromium and pdftotext (Debian: apt-get install chromium poppler-utils).
"""

import os
import shutil
import subprocess

from release_checks import Finding, manual_text

READS = "release"
FINDINGS = {
    "windows-manual-wrong": "The .zip's manual, as a browser lays it out, fails its Windows "
                            "readers: a section out of order or unknown, a code or a text that "
                            "is not the program's, or something only a POSIX system has.",
    "windows-manual-missing": "A target promises a .zip that the release does not ship, or the "
                              "one it ships holds no status-feed.html.",
    "browser-missing": "Chromium or pdftotext is not installed, or Chromium does not print the "
                       "page.",
}
# Findings no fixture row makes, and why.
UNPROVEN = dict.fromkeys(
    ("browser-missing", "windows-manual-missing"), "a state of this machine or the build")


def laid_out(browser, page, work):
    """The text of an HTML page as the browser prints it, or None, with the
    browser's last words."""
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--no-pdf-header-footer", f"--user-data-dir={work / 'profile'}"]
    if os.getuid() == 0:
        flags.append("--no-sandbox")  # Chromium will not start as root with its sandbox on.
    printed = work / "page.pdf"
    printed.unlink(missing_ok=True)
    said = subprocess.run([browser, *flags, f"--print-to-pdf={printed}", f"file://{page}"],
                          capture_output=True, text=True, timeout=120)
    if not printed.is_file() or printed.stat().st_size == 0:
        return None, " ".join((said.stderr or said.stdout).split()[-30:])
    text = subprocess.run(["pdftotext", "-layout", str(printed), "-"], capture_output=True,
                          text=True, timeout=60, check=True).stdout
    return text, ""


def check(context):
    release = context.release
    browser = shutil.which("chromium")
    if browser is None or shutil.which("pdftotext") is None:
        return [Finding("browser-missing", "chromium, pdftotext",
                        "Debian: apt-get install chromium poppler-utils")]
    work = context.work
    faults = []
    zips = [target.package("zip") for target in release.targets if "zip" in target.promise["programs"]]
    for package in zips:
        if package is None:
            faults.append(Finding("windows-manual-missing", "the release", "no .zip"))
            continue
        manuals = sorted(release.unpacked(package).rglob("status-feed.html"))
        if not manuals:
            faults.append(Finding("windows-manual-missing", package.name))
            continue
        text, said = laid_out(browser, manuals[0], work)
        if text is None:
            faults.append(Finding("browser-missing", package.name, f"not printed: {said}"))
            continue
        faults += [Finding("windows-manual-wrong", package.name, fault)
                   for fault in manual_text.faults("\n" + text)]
    if not zips:
        faults.append(Finding("windows-manual-missing", "the release", "no .zip promised"))
    return faults

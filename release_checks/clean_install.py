"""The packages install and remove cleanly on a clean Debian 12 system.

The packages on a clean Debian 12 system, as a user's is: piuparts
installs and purges the native .deb in a clean root, and upgrades to it
from the previous release's .deb (built here from that release's commit);
and the README's install and remove lines for the .deb and the .tar.gz,
run as written in that root, leave the program on the PATH and its man
page found by man, and after removal nothing. Each is a step of its own
(steps/clean-root.sh, piuparts.sh, clean-root-lines.sh), which the
self-test runs on packages of its own. Needs root and Debian's mirror;
the clean root, made once by mmdebstrap, is kept in build/clean-root.
"""

import os
import re
import subprocess

from release_checks import Finding, steps
from release_model import changelog, release_commit
from release_model.texts import pass_text

READS = "release"
MIRROR = "http://deb.debian.org/debian"
SUITES = [f"deb {MIRROR} bookworm main",
          "deb http://deb.debian.org/debian-security bookworm-security main"]
CLEAN_ROOT = "build/clean-root/bookworm.tar.gz"  # in the tree, kept between runs
FINDINGS = {
    **steps.FINDINGS,
    "clean-install-not-run": "Not root: piuparts and chroot cannot run.",
    "clean-root-unmade": "mmdebstrap cannot make a clean Debian 12 root from Debian's mirror.",
    "no-native-deb": "No release build makes a .deb and a .tar.gz for this machine's "
                     "architecture.",
    "upgrade-untried": "The previous release's commit is not found, its .deb does not build, "
                       "or piuparts did not upgrade from it.",
    "piuparts-fails": "piuparts fails the .deb: it does not install, purge or upgrade cleanly "
                      "(its log's first errors follow).",
    "readme-lines-missing": "The README has no one line (or block) that installs and removes a "
                            "package, or it names another package.",
    "readme-lines-wrong": "The README's install and remove lines, run as written in a clean "
                          "root, fail, leave the program off the PATH or its man page unfound, "
                          "or leave a file behind.",
}
# Findings no fixture row makes, and why.
UNPROVEN = dict.fromkeys(
    ("clean-install-not-run", "clean-root-unmade", "no-native-deb"),
    "states of the machine (not root, no mirror) or of the release build, not of a package")

# The README's lines for each package, run as written.
COMMANDS = {
    "deb_install": ("README.md", r"^sudo apt-get install \./", None),
    "deb_remove": ("README.md", r"^sudo apt-get remove ", None),
    "archive_block": ("README.md", r"tar -xzf", "sh"),
}
REMOVING = re.compile(r"^# to remove it", re.MULTILINE)


def archive_lines(block):
    """The .tar.gz block's install lines and remove lines: those before
    "# to remove it" and the rest (empty when it has none)."""
    found = REMOVING.search(block)
    return (block[:found.start()], block[found.start():]) if found else (block, "")


def readme_faults(commands, deb, archive):
    """Where the README's lines do not name the packages DEB and ARCHIVE
    (file names), or the block removes nothing."""
    install, remove = archive_lines(commands["archive_block"])
    found = []
    if deb not in commands["deb_install"]:
        found.append(Finding("readme-lines-missing", "README.md",
                             f"{commands['deb_install']} does not install {deb}"))
    if archive not in install or not remove.strip():
        found.append(Finding("readme-lines-missing", "README.md",
                             f"no block installs {archive} and then removes it"))
    return found


def clean_root(context):
    return steps.run("clean-root.sh", context, dict(clean_root=CLEAN_ROOT, suites=SUITES))


def upgrade_from(previous):
    """The commit that released PREVIOUS (None for none), and a finding
    if it has none."""
    if previous is None:
        return None, []
    commit, why = release_commit(previous)
    return commit, [] if commit else [Finding("upgrade-untried", previous,
                                              f"the commit that released it: {why}")]


def piuparts(context, debs, previous=None, commit=None):
    """piuparts' findings on DEBS, upgraded to from PREVIOUS's .deb, built
    from COMMIT, when both are given."""
    return steps.run("piuparts.sh", context, dict(
        debs=[str(each) for each in debs], clean_root=CLEAN_ROOT, mirror=MIRROR,
        previous=previous if commit else "", commit=commit or ""))


def tried(context, package, install, remove, where):
    """What is wrong when PACKAGE's lines run in a copy of the clean root."""
    return steps.run("clean-root-lines.sh", context, dict(
        package=package, install=install, remove=remove, where=where, passed=pass_text(),
        clean_root=CLEAN_ROOT))


def check(context):
    native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                            check=True).stdout.strip()
    found = [target for target in context.release.targets
             if target.facts.get("debian_architecture") == native
             and target.package("deb") and target.package("tar.gz")]
    if not found:
        return [Finding("no-native-deb", native)]
    if os.getuid() != 0:
        return [Finding("clean-install-not-run", "this machine", "piuparts and chroot need root")]
    commands, missing = steps.documented(COMMANDS)
    deb, archive = found[-1].package("deb"), found[-1].package("tar.gz")
    missing = missing or readme_faults(commands, deb.name, archive.name) or clean_root(context)
    if missing:
        return missing
    previous = changelog.previous(found[-1].facts["version"], changelog.text())
    commit, findings = upgrade_from(previous)
    findings += piuparts(context, [deb], previous, commit)
    findings += tried(context, archive, *archive_lines(commands["archive_block"]),
                      "/usr/local/bin/status-feed")
    findings += tried(context, deb, commands["deb_install"], commands["deb_remove"],
                      "/usr/bin/status-feed")
    if not findings:
        print(f"clean-install: {deb.name} installs, purges and upgrades from "
              f"{previous or 'no earlier release'} cleanly under piuparts; the README's "
              f"{deb.name} and {archive.name} lines install it on the PATH with its man page and "
              "remove it whole, in a clean Debian 12 root")
    return findings

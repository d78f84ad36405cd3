"""The packages install and remove cleanly on a clean Debian 12 system.

The packages on a clean Debian 12 system, as a user's is: piuparts
installs and purges the native .deb in a clean root, and upgrades to it
from the previous release's .deb (built here from that release's commit);
and the README's install and remove lines for the .deb and the .tar.gz,
run as written in that root, leave the program on the PATH and its man
page found by man, and after removal nothing (steps/clean-install.sh).
Needs root and Debian's mirror; the clean root, made once by mmdebstrap,
is kept in build/clean-root.
"""

import subprocess

from release_checks import Finding, steps
from release_model import changelog
from release_model.texts import pass_text

READS = "release"
FINDINGS = {
    **steps.FINDINGS,
    "clean-install-not-run": "Not root: piuparts and chroot cannot run.",
    "clean-root-unmade": "mmdebstrap cannot make a clean Debian 12 root from Debian's mirror.",
    "no-native-deb": "No release build makes a .deb and a .tar.gz for this machine's "
                     "architecture.",
    "upgrade-untried": "The previous release's commit is not found, its .deb does not build, "
                       "or piuparts did not upgrade from it.",
    "piuparts-fails": "piuparts fails the .deb: it does not install, purge or upgrade cleanly "
                      "(its log's errors are printed above).",
    "readme-lines-missing": "The README has no one line (or block) that installs and removes a "
                            "package, or it names another package.",
    "readme-lines-wrong": "The README's install and remove lines, run as written in a clean "
                          "root, fail, leave the program off the PATH or its man page unfound, "
                          "or leave a file behind.",
    "clean-install-look-unproven": "piuparts passes a package that leaves a file behind, or the "
                                   ".tar.gz look passes remove lines that leave the man page.",
}
# Findings no fixture row makes, and why.
UNPROVEN = dict.fromkeys(
    ("clean-install-look-unproven", "clean-install-not-run", "clean-root-unmade", "no-native-deb",
     "piuparts-fails", "readme-lines-missing", "readme-lines-wrong", "upgrade-untried"),
    "made by the clean-install step, piuparts and mmdebstrap as root with Debian's mirror, which "
    "proves its README look in place on a wrong line (clean-install-look-unproven)")


# The README's lines for each package, run as written.
COMMANDS = {
    "deb_install": ("README.md", r"^sudo apt-get install \./", None),
    "deb_remove": ("README.md", r"^sudo apt-get remove ", None),
    "archive_block": ("README.md", r"tar -xzf", "sh"),
}


def check(context):
    native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                            check=True).stdout.strip()
    found = [target for target in context.release.targets
             if target.facts.get("debian_architecture") == native
             and target.package("deb") and target.package("tar.gz")]
    if not found:
        return [Finding("no-native-deb", native)]
    commands, missing = steps.documented(COMMANDS)
    if missing:
        return missing
    target = found[-1]
    return steps.run("clean-install.sh", context, dict(
        commands, deb=target.package("deb"), archive=target.package("tar.gz"),
        version=target.facts["version"], passed=pass_text(),
        previous=changelog.previous(target.facts["version"], changelog.text()) or ""))

"""The build configures and builds as packagers configure it, hardened or not.

How the build configures, for those who build it otherwise than the
presets do: with a distribution's flags, with no build type, with the
project's hardening off, without GoogleTest, and with a new release's data
taken from CHANGELOG.md. Needs nothing built: it configures and builds
trees of its own (steps/configure.sh). A CHANGELOG.md that would lie about
its history (a date not of the calendar or out of order, no Unreleased
entry, a release with nothing for users, a line too long for Debian) is
refused by the build's reading of it, cmake/Changelog.cmake: the
self-test's rows hand it each lie (changelog-lie-configures).
"""

import re
import subprocess

from release_checks import Finding, steps
from release_model import ROOT
from release_model.compiles import compiles
from release_model.elf import Elf
from release_model.facts import FactsError, facts

READS = None
FINDINGS = {
    **steps.FINDINGS,
    "build-not-hardened": "The program built with a distribution's _FORTIFY_SOURCE=3, or by a "
                          "plain configure with no build type, is not hardened "
                          "(hardening-check).",
    "configure-fails": "A configure or build that a packager makes (their flags, hardening "
                       "off, no GoogleTest, a version with its changelog entry) fails.",
    "hardening-off-leaks": "With STATUS_FEED_HARDENING=OFF, a hardening flag or immediate "
                           "binding is still added: a packager who brings their own gets ours "
                           "too.",
    "no-gtest-wrong": "Without GoogleTest, configuring does not warn once, or the suite does "
                      "not fail with one test saying what to install.",
    "version-without-entry": "A version with no entry in CHANGELOG.md configures, or its "
                             "failure does not say why.",
    "release-data-not-changelogs": "The Debian changelog or the man page's foot does not follow "
                                   "the newest released entry of CHANGELOG.md, whole and in "
                                   "plain text.",
    "changelog-lie-configures": "CMake's reading of CHANGELOG.md takes one that lies about its "
                                "history (a date not of the calendar or out of order, no "
                                "Unreleased entry, a release with nothing for users, a line too "
                                "long for Debian), refuses it without saying why, or refuses a "
                                "sound one (a leap day).",
}
# Findings no fixture row makes, and why.
UNPROVEN = dict.fromkeys(
    ("build-not-hardened", "configure-fails", "no-gtest-wrong",
     "release-data-not-changelogs", "version-without-entry"),
    "made by the configure step's CMake runs of the whole tree, each read as a packager's build "
    "is (hardening-check, ctest's and CMake's own words)")


# The flags the project's hardening adds, at any level.
HARDENING = (r"-fstack-protector(-.*)?|-fstack-clash-protection|-D_?FORTIFY_SOURCE(=.*)?"
             r"|-fcf-protection(=.*)?|-mbranch-protection(=.*)?")


def hardening_off(work):
    """With the project's hardening off none of its compile flags are added,
    nor immediate binding. The static program is position-independent
    whatever the hardening: it could not be a static PIE otherwise."""
    off = work / "hardening-off"
    for step in (["cmake", "-S", str(ROOT), "-B", str(off), "-DBUILD_TESTING=OFF",
                  "-DSTATUS_FEED_HARDENING=OFF", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
                 ["cmake", "--build", str(off)]):
        said = subprocess.run(step, capture_output=True, text=True, timeout=600, check=False)
        if said.returncode != 0:
            yield Finding("configure-fails", "STATUS_FEED_HARDENING=OFF",
                          " ".join((said.stdout + said.stderr).split()[-30:]))
            return
    yield from leak_faults(off)


def leak_faults(off):
    """A build with the project's hardening off (OFF, its folder) against
    each of its compile flags and immediate binding."""
    for target, pattern in (("status-feed", HARDENING + "|-fPIE"),
                            ("status-feed-static", HARDENING)):
        built = compiles(off, target)
        found = sorted({word for _, words in built for word in words
                        if re.fullmatch(pattern, word)})
        if not built or found:
            yield Finding("hardening-off-leaks", target,
                          f"built with {' '.join(found)}" if built else "no compile recorded")
    if Elf(off / "status-feed").binds_now:
        yield Finding("hardening-off-leaks", "status-feed", "it binds at once")


def check(context):
    found = list(hardening_off(context.work))
    # The packages' contact, as the tree gives it, which signs the Debian
    # changelog's entries.
    try:
        maintainer = facts(context.work / "hardening-off")["maintainer"]
    except (FactsError, KeyError) as error:
        return [*found, Finding("configure-fails", "STATUS_FEED_HARDENING=OFF",
                                f"no maintainer in its facts: {error}")]
    return [*found, *steps.run("configure.sh", context, dict(maintainer=maintainer), limit=3600)]

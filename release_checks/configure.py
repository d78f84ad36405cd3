"""The build configures as packagers configure it, and refuses a lying changelog.

How the build configures, for those who build it otherwise than the
presets do: with a distribution's flags, with no build type, with the
project's hardening off, without GoogleTest, and with a new release's data
taken from CHANGELOG.md, and a CHANGELOG.md that would lie about its
history refused. Needs nothing built: it configures and builds trees of
its own (steps/configure.sh).
"""

from release_checks import steps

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
    "changelog-lie-configures": "A CHANGELOG.md that lies about its history (a date not of the "
                                "calendar or out of order, no Unreleased entry, a release with "
                                "nothing for users, a line too long for Debian) configures, or "
                                "a leap day does not.",
    "configure-look-unproven": "One of the changelog's known-bad edits changes nothing.",
}


def check(context):
    return steps.run("configure.sh", context, limit=3600)

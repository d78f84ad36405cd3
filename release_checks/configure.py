"""The build configures and builds as packagers configure it, hardened or not.

How the build configures, for those who build it otherwise than the
presets do: with a distribution's flags, with no build type, with the
project's hardening off, without GoogleTest, and with a new release's data
taken from CHANGELOG.md. Needs nothing built: it configures and builds
trees of its own with CMake, and reads each as a packager would
(hardening-check, ctest's and CMake's own words). A CHANGELOG.md that would
lie about its history (a date not of the calendar or out of order, no
Unreleased entry, a release with nothing for users, a line too long for
Debian) is refused by the build's reading of it, cmake/Changelog.cmake:
the self-test's rows hand it each lie (changelog-lie-configures).
"""

import gzip
import os
import re
import shutil
import subprocess

from release_checks import Finding
from release_model import ROOT
from release_model.compiles import compiles
from release_model.documents import man_page
from release_model.elf import Elf
from release_model.facts import FactsError, facts

READS = None
LIMIT = 600
FINDINGS = {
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
UNPROVEN = {"configure-fails": "a state of the tree's build, whose own words are given"}

# The flags the project's hardening adds, at any level.
HARDENING = (r"-fstack-protector(-.*)?|-fstack-clash-protection|-D_?FORTIFY_SOURCE(=.*)?"
             r"|-fcf-protection(=.*)?|-mbranch-protection(=.*)?")
# What the build and its suite say without GoogleTest.
NO_GTEST_WARNING = "GoogleTest was not found"
NO_GTEST_HINT = "apt-get install libgtest-dev"
# A later release, in a copy of the tree: its entry, above the entry the
# tree's unreleased items become, and what the Debian changelog and the man
# page's foot must make of it, items whole and in plain text.
LATER = "9.9.9"
LATER_ENTRY = ("## Unreleased\n\n- Not yet released.\n\n## 9.9.9 (2031-01-01)\n\n"
               "- A later release, whose `item`\n  goes on.\n- And a **second**.\n\n"
               "### For maintainers\n")
LATER_DEBIAN = """status-feed (9.9.9) unstable; urgency=medium

  * A later release, whose item
    goes on.
  * And a second.

 -- {maintainer}  Wed, 01 Jan 2031 00:00:00 +0000

status-feed ("""
LATER_FOOT = re.compile(r"status-feed 9\.9\.9.*2031-01-01")


def packagers_environment(**more):
    """The environment of a packager's build: their own CXXFLAGS or none."""
    return {**{key: value for key, value in os.environ.items() if key != "CXXFLAGS"}, **more}


def step(*words, env=None):
    """One CMake or ctest run, in ENV or this one, what it said kept."""
    try:
        return subprocess.run(words, capture_output=True, text=True, timeout=LIMIT, check=False,
                              env=env)
    except subprocess.TimeoutExpired as error:
        return subprocess.CompletedProcess(words, None, "", f"not done within {error.timeout} s")


def said(ran):
    return " ".join((ran.stdout + ran.stderr).split()[-30:])


def built(source, folder, options=(), target=None, env=None):
    """Configures SOURCE into FOLDER and builds it (TARGET alone, if given):
    the failing run, or None."""
    for ran in (lambda: step("cmake", "-S", str(source), "-B", str(folder), *options, env=env),
                lambda: step("cmake", "--build", str(folder),
                             *(["--target", target] if target else []), env=env)):
        result = ran()
        if result.returncode != 0:
            return result
    return None


def hardened_faults(program, built_how):
    """hardening-check's verdict on PROGRAM (its control-flow look aside:
    not every processor has it)."""
    ran = subprocess.run(["hardening-check", "--nocfprotection", str(program)],
                         capture_output=True, text=True, timeout=60, check=False)
    if ran.returncode != 0:
        missing = [line.strip() for line in ran.stdout.splitlines()
                   if "not found!" in line and "(ignored)" not in line]
        yield Finding("build-not-hardened", built_how,
                      "; ".join(missing) or said(ran))


def leak_faults(off):
    """A build with the project's hardening off (OFF, its folder) against
    each of its compile flags and immediate binding. The static program is
    position-independent whatever the hardening: it could not be a static
    PIE otherwise."""
    for target, pattern in (("status-feed", HARDENING + "|-fPIE"),
                            ("status-feed-static", HARDENING)):
        recorded = compiles(off, target)
        found = sorted({word for _, words in recorded for word in words
                        if re.fullmatch(pattern, word)})
        if not recorded or found:
            yield Finding("hardening-off-leaks", target,
                          f"built with {' '.join(found)}" if recorded else "no compile recorded")
    if Elf(off / "status-feed").binds_now:
        yield Finding("hardening-off-leaks", "status-feed", "it binds at once")


def no_gtest_faults(configured, tested):
    """A configure without GoogleTest (CONFIGURED) warns once, and its
    suite (TESTED) fails, saying what to install."""
    if configured.returncode != 0:
        yield Finding("no-gtest-wrong", "configure", f"it fails: {said(configured)}")
    warnings = (configured.stdout + configured.stderr).count(NO_GTEST_WARNING)
    if warnings != 1:
        yield Finding("no-gtest-wrong", "configure", f"it warns {warnings} times, not once")
    if tested.returncode == 0:
        yield Finding("no-gtest-wrong", "ctest", "the tests pass without GoogleTest")
    if NO_GTEST_HINT not in tested.stdout + tested.stderr:
        yield Finding("no-gtest-wrong", "ctest", f"the failing test does not say {NO_GTEST_HINT!r}")


def unentered_faults(configured):
    """A configure of a version CHANGELOG.md has no entry for fails, saying
    so."""
    if configured.returncode == 0:
        yield Finding("version-without-entry", "CMakeLists.txt",
                      f"configuring {LATER}, which CHANGELOG.md has no entry for, succeeds")
    elif f"CHANGELOG.md has no entry for version {LATER}" not in " ".join(
            (configured.stdout + configured.stderr).split()):
        yield Finding("version-without-entry", "CMakeLists.txt",
                      f"configuring {LATER} fails without saying why: {said(configured)}")


def release_data_faults(folder, maintainer):
    """The Debian changelog and the man page a build of the later release
    makes (in FOLDER): the newest entry's items alone, whole and in plain
    text, signed by MAINTAINER; its version and date in the page's foot."""
    wanted = LATER_DEBIAN.format(maintainer=maintainer)
    with gzip.open(folder / "changelog.gz", "rt", encoding="utf-8") as debian:
        start = debian.read(len(wanted) + 1)
    if not start.startswith(wanted):
        yield Finding("release-data-not-changelogs", "changelog.gz",
                      f"it begins {start[:len(wanted)]!r}, not {wanted!r}")
    foot = man_page(folder / "status-feed.1").rstrip("\n").rpartition("\n")[2]
    if not LATER_FOOT.search(foot):
        yield Finding("release-data-not-changelogs", "status-feed.1",
                      f"its foot is {' '.join(foot.split())!r}, not {LATER}'s version and date")


def later_tree(work):
    """A copy of the tree whose version is the later release's, with no
    entry for it yet."""
    tree = work / "later"
    listed = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True, check=True,
                            text=True).stdout.split("\0")
    for name in filter(None, listed):
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(ROOT / name, tree / name, follow_symlinks=False)
    lists = tree / "CMakeLists.txt"
    lists.write_text(re.sub(r"(?m)^    VERSION [0-9.]+$", f"    VERSION {LATER}",
                            lists.read_text(encoding="utf-8")), encoding="utf-8")
    return tree


def check(context):
    work = context.work
    off = work / "hardening-off"
    failed = built(ROOT, off, ["-DBUILD_TESTING=OFF", "-DSTATUS_FEED_HARDENING=OFF",
                               "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"])
    if failed:
        return [Finding("configure-fails", "STATUS_FEED_HARDENING=OFF", said(failed))]
    found = list(leak_faults(off))
    # The packages' contact, as the tree gives it, which signs the Debian
    # changelog's entries.
    try:
        maintainer = facts(off)["maintainer"]
    except (FactsError, KeyError) as error:
        return [*found, Finding("configure-fails", "STATUS_FEED_HARDENING=OFF",
                                f"no maintainer in its facts: {error}")]
    # A distribution's _FORTIFY_SOURCE level is kept; a plain configure,
    # with no build type, builds optimized and hardened.
    for how, folder, env in (
            ("CXXFLAGS with _FORTIFY_SOURCE=3", work / "fortify3",
             packagers_environment(CXXFLAGS="-O2 -D_FORTIFY_SOURCE=3 -Werror")),
            ("a plain configure and build", work / "plain", packagers_environment())):
        failed = built(ROOT, folder, ["-DBUILD_TESTING=OFF"], target="status-feed", env=env)
        found += ([Finding("configure-fails", how, said(failed))] if failed
                  else hardened_faults(folder / "status-feed", how))
    # Without GoogleTest the program builds, and the suite is one test that
    # fails saying what to install.
    nogtest = work / "nogtest"
    configured = step("cmake", "-S", str(ROOT), "-B", str(nogtest),
                      "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON")
    failed = configured.returncode == 0 and built(ROOT, nogtest)
    if failed:
        found.append(Finding("configure-fails", "without GoogleTest", said(failed)))
    found += no_gtest_faults(configured, step("ctest", "--test-dir", str(nogtest),
                                              "--output-on-failure"))
    # What was unreleased becomes the later release's part for maintainers.
    tree = later_tree(work)
    found += unentered_faults(step("cmake", "-S", str(tree), "-B", str(tree / "build"),
                                   "-DBUILD_TESTING=OFF"))
    changes = tree / "CHANGELOG.md"
    changes.write_text(re.sub(r"(?m)^## Unreleased\n", LATER_ENTRY,
                              changes.read_text(encoding="utf-8"), count=1), encoding="utf-8")
    failed = built(tree, tree / "build", ["-DBUILD_TESTING=OFF"])
    found += ([Finding("configure-fails", f"{LATER} with its entry", said(failed))] if failed
              else release_data_faults(tree / "build", maintainer))
    return found

#!/usr/bin/env bash
# How the build configures, for those who build it otherwise than the
# presets do: with a distribution's flags, with no build type, without
# GoogleTest, and with a new release's data taken from CHANGELOG.md. (With
# the project's hardening off, configure.py builds and reads it.)
# Needs nothing built: it configures and builds trees of its own.
# shellcheck source=release_checks/steps/common.sh
source "$(dirname "$0")/common.sh"
export LIMIT=600
# Given: the packages' contact, as the tree gives it.
: "${maintainer:?}"

# A distribution's _FORTIFY_SOURCE level is kept; a plain configure, with
# no build type, builds optimized and hardened.
if CXXFLAGS="-O2 -D_FORTIFY_SOURCE=3 -Werror" limited cmake -S . -B "$work/fortify3" \
    -DBUILD_TESTING=OFF >/dev/null && limited cmake --build "$work/fortify3" >/dev/null; then
    limited hardening-check --nocfprotection "$work/fortify3/status-feed" >/dev/null ||
        fail build-not-hardened "the program built with _FORTIFY_SOURCE=3 is not hardened"
else
    fail configure-fails "CXXFLAGS with _FORTIFY_SOURCE=3 do not build"
fi
if (unset CXXFLAGS && limited cmake -S . -B "$work/plain" >/dev/null &&
    limited cmake --build "$work/plain" --target status-feed >/dev/null); then
    limited hardening-check --nocfprotection "$work/plain/status-feed" >/dev/null ||
        fail build-not-hardened "the program of a plain configure and build is not hardened"
else
    fail configure-fails "a plain configure and build fails"
fi
# Without GoogleTest the program builds, and the suite is one test that
# fails saying what to install.
nogtest=$work/nogtest
limited cmake -S . -B "$nogtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/nogtest.log" 2>&1 ||
    fail no-gtest-wrong "configuring without GoogleTest fails"
[[ $(grep -c "GoogleTest was not found" "$work/nogtest.log") == 1 ]] ||
    fail no-gtest-wrong "configuring without GoogleTest does not warn once"
limited cmake --build "$nogtest" >/dev/null || fail configure-fails "the program does not build without GoogleTest"
if (cd "$nogtest" && limited ctest --output-on-failure >"$work/nogtest-test.log" 2>&1); then
    fail no-gtest-wrong "the tests pass without GoogleTest"
fi
grep -q "apt-get install libgtest-dev" "$work/nogtest-test.log" || fail no-gtest-wrong "the failing test does not say why"

# A version with no entry in CHANGELOG.md does not configure; with one, the
# Debian changelog and the man page follow the newest released entry, each
# item whole and in plain text, without the unreleased entry or an entry's
# part for maintainers.
bump=$work/bump
mkdir "$bump"
git ls-files -z | xargs -0 cp --parents -t "$bump"
sed -i 's/^    VERSION [0-9.]*$/    VERSION 9.9.9/' "$bump/CMakeLists.txt"
if limited cmake -S "$bump" -B "$bump/build" -DBUILD_TESTING=OFF >"$bump/configure.log" 2>&1; then
    fail version-without-entry "configuring a version that CHANGELOG.md has no entry for succeeds"
fi
grep -q "CHANGELOG.md has no entry for version 9.9.9" "$bump/configure.log" ||
    fail version-without-entry "configuring a version without an entry does not say why it fails"
# What was unreleased becomes the new entry's part for maintainers.
# shellcheck disable=SC2016  # the backquotes are Markdown's, written as they are
sed -i 's/^## Unreleased$/## Unreleased\n\n- Not yet released.\n\n## 9.9.9 (2031-01-01)\n\n- A later release, whose `item`\n  goes on.\n- And a **second**.\n\n### For maintainers\n/' \
    "$bump/CHANGELOG.md"
if limited cmake -S "$bump" -B "$bump/build" -DBUILD_TESTING=OFF >/dev/null &&
    limited cmake --build "$bump/build" >/dev/null; then
    debian=$(zcat "$bump/build/changelog.gz" | sed -n '1,9p')
    [[ $debian == "status-feed (9.9.9) unstable; urgency=medium

  * A later release, whose item
    goes on.
  * And a second.

 -- $maintainer  Wed, 01 Jan 2031 00:00:00 +0000

status-feed ("* ]] || fail release-data-not-changelogs "the Debian changelog does not begin with the newest released entry's items alone, whole, in plain text: $debian"
    limited man -l "$bump/build/status-feed.1" 2>/dev/null | tail -n 1 | grep -q "status-feed 9.9.9.*2031-01-01" ||
        fail release-data-not-changelogs "the man page does not show the newest entry's version and date"
else
    fail configure-fails "a version with an entry in CHANGELOG.md does not configure and build"
fi
finish "a distribution's flags, no build type and no GoogleTest each build as they should; the release data is CHANGELOG.md's"

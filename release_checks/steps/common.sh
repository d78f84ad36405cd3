# shellcheck shell=bash
# Sourced by each release check's steps (release_checks/steps/, run by
# release_checks/steps.py): the variables its check gives it; its
# temporary folder, removed however it ends; findings recorded, named, as
# they are found, so that one run names them all; and a time limit for
# every program a check runs.
set -euo pipefail
cd "$(dirname "$0")/../.."

check=$(basename "$0" .sh)
# Where the findings go, a line each: NAME, a tab, what was seen.
: "${STATUS_FEED_FINDINGS:?run by .ci/release, which reads the findings}"
# What the check gives the script (release_checks/steps.py).
# shellcheck source=/dev/null
source "${STATUS_FEED_GIVEN:?run by .ci/release, which gives its variables}"
work=$(mktemp -d "${TMPDIR:-/tmp}/status-feed-$check.XXXXXX")
# The tools' own temporary files go there too: lintian leaves some behind.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
cleanups=()
cleanup() {
    local step
    for step in "${cleanups[@]}"; do
        eval "$step" || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

faults=0
# A finding, by the name its check explains, and what was seen; the check
# goes on.
fail() {
    local name=$1 said
    shift
    said=$*
    printf '%s\t%s\n' "$name" "${said//[$'\n\r\t']/ }" >>"$STATUS_FEED_FINDINGS"
    faults=$((faults + 1))
}
# The check's end: its summary line when it found nothing.
finish() {
    if ((faults > 0)); then
        exit 1
    fi
    echo "$check: $*"
}
# The end of a step whose check says itself what it found.
finish_quietly() {
    exit $((faults > 0))
}
# A finding that leaves nothing more to check.
give_up() {
    fail "$@"
    exit 1
}

# Every program a check runs, limited in time: one that spins or waits
# fails the check instead of hanging it.
limited() {
    timeout --kill-after=10 "${LIMIT:-120}" "$@"
}
